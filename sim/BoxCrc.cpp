#include "BoxCrc.h"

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
template <uint32_t (*Bit)(uint32_t), bool kMsbFirst>
constexpr std::array<uint32_t, 256> ByteTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t reg = kMsbFirst ? byte << 24 : byte;
    for (int bit = 0; bit < 8; ++bit)
      reg = Bit(reg);
    table[byte] = reg;
  }
  return table;
}

constexpr auto kReflected = ByteTable<ReflectedBit, false>();
constexpr auto kMsbFirst = ByteTable<MsbFirstBit, true>();

} // namespace

uint32_t UpdateCrc32Reflected(uint32_t reg, const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    reg = kReflected[(reg ^ data[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

uint32_t UpdateCrc32MsbFirst(uint32_t reg, const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    reg = kMsbFirst[(reg >> 24) ^ data[i]] ^ (reg << 8);
  return reg;
}
