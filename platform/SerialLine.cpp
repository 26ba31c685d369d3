/*
 * Walks a fixed table of flag and text pairs and logs the text of each flag set in the mask, in
 * table order, whatever order the errors occurred in.
 */
#include "platform/SerialLine.h"

#include "core/Host.h"
#include "platform/ComPort.h"

#include <array>
#include <utility>

namespace kelvaup::platform {

void ReportLineErrors(core::Host &host, unsigned errors) {
  static const std::array<std::pair<unsigned, const char *>, 8> kTexts{{
      {ceFrame, "COM: The hardware detected a framing error."},
      {ceOverrun, "COM: A charachter buffer overrun has occured. The next charachter is lost."},
      {ceRxParity, "COM: The hardware detected a parity error."},
      {ceBreak, "COM: The hardware detected a break condition."},
      {ceIO, "COM: An I/O error occured during communication with the device."},
      {ceMode, "COM: The requested mode is not supported."},
      {ceRxOver, "COM: An input buffer overflow has occured."},
      {ceTxFull, "COM: The output buffer is full."},
  }};
  // Bits without a table entry log nothing, and a mask of 0 leaves the log untouched.
  for (const auto &[flag, text] : kTexts)
    if (errors & flag)
      host.writeLog(1, QString::fromLatin1(text), true);
}

} // namespace kelvaup::platform
