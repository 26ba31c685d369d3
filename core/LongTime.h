#pragma once
// "The current time in the long time format". The format is the system's until the first
// time-stamped trace line; from then on it is "hh:mm:ss.zzz" for the rest of the process.

#include <QString>

namespace kelvaup::core {

QString CurrentLongTime();
void UseTraceTimeFormat();
// Back to the system's format, as at start-up.
void UseSystemTimeFormat();

} // namespace kelvaup::core
