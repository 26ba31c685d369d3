#pragma once
// Text helpers for the protocol trace in the log.

#include <QString>

#include <cstdint>
#include <span>

// Each byte as two upper-case hexadecimal digits and one blank.
QString HexBytes(std::span<const uint8_t> bytes);
