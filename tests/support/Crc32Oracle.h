#pragma once
// CRC-32/BZIP2 through zlib's reflected CRC-32: the same polynomial with every bit order
// reversed, so an oracle independent of the code under test. Header-only, zlib only.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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
  return ReverseBits(static_cast<uint32_t>(crc32(0L, mirrored.data(), static_cast<uInt>(size))),
                     32);
}
