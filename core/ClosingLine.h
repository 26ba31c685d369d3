#pragma once
// The one line that ends every job, in the log and on the terminal: what was done, how many
// bytes, to which model, how long it took and exactly what was checked; a failure names the
// step and the reason, a stop what the box's flash holds now.

#include "core/JobFacts.h"

#include <QString>

namespace kelvaup::core {

QString ClosingLine(const JobFacts &facts);

// "nothing written yet", "partly written: flash again before switching it off", ...
QString HoldsText(BoxHolds holds);
// The text the job shows for a step.
QString StepText(JobStep step);
// 8126464 -> "8,126,464" (in the current language's format: "8.126.464" in German).
QString GroupedNumber(int64_t value);
// "2.5 s" under ten seconds, "24 s", "3 min 5 s", from ten minutes on "12 min".
QString DurationText(int64_t milliseconds);

} // namespace kelvaup::core
