#pragma once
// The two CRC-32 updates of the box link and the HTTP upload. Update only: callers start the
// register at 0xFFFFFFFF and complement it themselves where a standard CRC is wanted.

#include <cstddef>
#include <cstdint>

namespace kelvaup::support {

// Reflected polynomial 0xEDB88320 (zlib, Ethernet). count is 1..65535.
uint32_t UpdateCrc32(uint32_t reg, const uint8_t *data, uint16_t count);

// UpdateCrc32 over any length, in pieces the 16-bit count allows.
uint32_t UpdateCrc32Long(uint32_t reg, const uint8_t *data, size_t length);

// Polynomial 0x04C11DB7, most significant bit first (CRC-32/BZIP2). count 0 returns reg.
uint32_t UpdateCrc32Msb(uint32_t reg, const uint8_t *data, uint16_t count);

} // namespace kelvaup::support
