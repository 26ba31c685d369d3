#pragma once
// CRC-32 oracles through zlib, independent of the code under test (the program's support/ and
// the simulator's own): the box's CRC-32 register, and CRC-32/BZIP2 as zlib's reflected CRC-32
// with every bit order reversed. Header-only, zlib only.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The register the box reports for CalcCrc32 and the loader check value: reflected, from
// 0xFFFFFFFF, not complemented; that is zlib's CRC-32 without its final complement.
inline uint32_t Crc32Register(const uint8_t *data, size_t size) {
  return ~static_cast<uint32_t>(crc32_z(0L, data, size));
}

inline uint32_t ReverseBits(uint32_t value, int width) {
  uint32_t out = 0;
  for (int i = 0; i < width; ++i)
    out |= ((value >> i) & 1u) << (width - 1 - i);
  return out;
}

inline uint32_t Bzip2Crc(const uint8_t *data, size_t size) {
  std::vector<uint8_t> mirrored(size);
  for (size_t i = 0; i < size; ++i)
    mirrored[i] = static_cast<uint8_t>(ReverseBits(data[i], 8));
  return ReverseBits(static_cast<uint32_t>(crc32_z(0L, mirrored.data(), size)), 32);
}

// The same for any byte container (QByteArray, std::vector<uint8_t>, ...).
template <class Bytes> uint32_t Crc32Register(const Bytes &bytes) {
  return Crc32Register(reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size()));
}
template <class Bytes> uint32_t Bzip2Crc(const Bytes &bytes) {
  return Bzip2Crc(reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size()));
}
