#include "crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeReflectedTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

// The HTTP upload runs this over whole images before sending them, so it goes eight bytes a
// step: table k holds the effect of a byte followed by k zero bytes.
using MsbTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr MsbTables makeMsbTables() {
  MsbTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (uint32_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr auto kReflected = makeReflectedTable();
constexpr auto kMsb = makeMsbTables();

} // namespace

uint32_t UpdateCrc32(uint32_t reg, const uint8_t *data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    reg = kReflected[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t UpdateCrc32Long(uint32_t reg, const uint8_t *data, size_t length) {
  constexpr size_t kPiece = 0xFFFF;
  for (size_t done = 0; done < length; done += kPiece)
    reg = UpdateCrc32(reg, data + done,
                      static_cast<uint16_t>(length - done < kPiece ? length - done : kPiece));
  return reg;
}

uint32_t UpdateCrc32Msb(uint32_t reg, const uint8_t *data, uint16_t count) {
  const uint8_t *end = data + count;
  for (; end - data >= 8; data += 8) {
    reg ^= uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    reg = kMsb[7][reg >> 24] ^ kMsb[6][(reg >> 16) & 0xFF] ^ kMsb[5][(reg >> 8) & 0xFF] ^
          kMsb[4][reg & 0xFF] ^ kMsb[3][data[4]] ^ kMsb[2][data[5]] ^ kMsb[1][data[6]] ^
          kMsb[0][data[7]];
  }
  for (; data < end; ++data)
    reg = kMsb[0][(reg >> 24) ^ *data] ^ (reg << 8);
  return reg;
}
