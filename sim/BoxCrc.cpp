#include "BoxCrc.h"

uint32_t UpdateCrc32Reflected(uint32_t reg, const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    reg ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
  }
  return reg;
}

uint32_t UpdateCrc32MsbFirst(uint32_t reg, const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    reg ^= uint32_t(data[i]) << 24;
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg << 1) ^ (0x04C11DB7u & (0u - (reg >> 31)));
  }
  return reg;
}
