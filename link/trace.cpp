/*
 * Builds the hex text that TraceSend logs for short packets.
 */
#include "link/trace.h"

namespace kelvaup::link {

QString HexBytes(std::span<const uint8_t> bytes) {
  QString text;
  // Bytes 4B 56 need six characters, the trailing blank included.
  text.reserve(static_cast<qsizetype>(bytes.size() * 3));
  for (uint8_t b : bytes)
    text += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return text;
}

} // namespace kelvaup::link
