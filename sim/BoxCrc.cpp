#include "sim/BoxCrc.h"

#include <array>

namespace {

// One bit of each register, as the polynomials define them.
constexpr uint32_t ReflectedBit(uint32_t reg) {
  return (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
}

constexpr uint32_t MsbFirstBit(uint32_t reg) {
  return (reg << 1) ^ (0x04C11DB7u & (0u - (reg >> 31)));
}

// A byte's eight bit steps looked up at once: the tables come from the bit steps above, so they
// share nothing with the program's code, and an upload of tens of MiB is not limited by them.
template <uint32_t (*Bit)(uint32_t), bool msbFirst>
constexpr std::array<uint32_t, 256> ByteTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t reg = msbFirst ? byte << 24 : byte;
    for (int bit = 0; bit < 8; ++bit)
      reg = Bit(reg);
    table[byte] = reg;
  }
  return table;
}

constexpr auto kReflected = ByteTable<ReflectedBit, false>();

// The HTTP upload's check runs over tens of MiB, so it takes four bytes a step: column k holds
// what a byte does to the register with k more bytes after it.
constexpr std::array<std::array<uint32_t, 256>, 4> MsbFirstColumns() {
  std::array<std::array<uint32_t, 256>, 4> columns{};
  columns[0] = ByteTable<MsbFirstBit, true>();
  for (size_t k = 1; k < columns.size(); ++k)
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t before = columns[k - 1][byte];
      columns[k][byte] = (before << 8) ^ columns[0][before >> 24];
    }
  return columns;
}

constexpr auto kMsbFirst = MsbFirstColumns();

} // namespace

uint32_t UpdateCrc32Reflected(uint32_t reg, const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    reg = kReflected[(reg ^ data[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

uint32_t UpdateCrc32MsbFirst(uint32_t reg, const uint8_t *data, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    reg ^= uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 |
           data[i + 3];
    reg = kMsbFirst[3][reg >> 24] ^ kMsbFirst[2][(reg >> 16) & 0xFFu] ^
          kMsbFirst[1][(reg >> 8) & 0xFFu] ^ kMsbFirst[0][reg & 0xFFu];
  }
  for (; i < size; ++i)
    reg = kMsbFirst[0][(reg >> 24) ^ data[i]] ^ (reg << 8);
  return reg;
}
