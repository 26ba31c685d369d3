#pragma once
// The rules of the program's log, apart from the memo they write into.

#include <QString>
#include <optional>

// What one WriteLog call appends to the log, with "\r\n" line ends, or nothing when the level
// is above DebugLevel or the text is a lone "\n". Trace lines ("server:..." or "client...")
// get the time in front and switch the long time format to "hh:mm:ss.zzz" for good.
std::optional<QString> LogText(int level, const QString &text, bool newline);
