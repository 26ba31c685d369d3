#pragma once
// The rules of the program's log, apart from the memo they write into.

#include <QString>

#include <cstdint>
#include <optional>

namespace kelvaup::core {

// What one WriteLog call appends to the log, with "\r\n" line ends, or nothing when the text is
// a lone "\n" (the session has left out the lines above its log level already). Trace lines
// ("server:..." or "client...") get the time in front and switch the long time format to
// "hh:mm:ss.zzz" for good.
std::optional<QString> LogText(const QString &text, bool newline);

// How one byte the box sent is shown in the log: printable ASCII as itself, any other byte as
// "\xNN" (upper-case hex), so that no control code or escape sequence of the box reaches the
// memo or a terminal as it is. One shared text per value: a box that prints without end costs
// no allocation a byte.
const QString &LogByteText(uint8_t byte);

} // namespace kelvaup::core
