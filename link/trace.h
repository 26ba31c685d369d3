#pragma once
// Text helpers for the protocol trace in the log.

#include <QString>

#include <cstdint>
#include <span>

namespace kelvaup::link {

// Each byte as two upper-case hexadecimal digits and one blank.
QString HexBytes(std::span<const uint8_t> bytes);

} // namespace kelvaup::link
