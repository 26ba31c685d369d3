#pragma once
// The box's two CRC-32s, computed by the simulator itself from the polynomials' bit steps: the
// program's table code must not check itself, or a fault shared by both ends would pass every
// end-to-end test.
// Update only: the register starts at 0xFFFFFFFF and is complemented where a standard CRC is
// wanted.

#include <cstddef>
#include <cstdint>

// Reflected polynomial 0xEDB88320 (zlib, Ethernet): CalcCrc32 and the loader's check value.
uint32_t UpdateCrc32Reflected(uint32_t reg, const uint8_t *data, size_t size);

// Polynomial 0x04C11DB7, most significant bit first (CRC-32/BZIP2): the HTTP upload.
uint32_t UpdateCrc32MsbFirst(uint32_t reg, const uint8_t *data, size_t size);
