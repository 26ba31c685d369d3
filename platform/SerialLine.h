#pragma once
// What every user of the serial line shows of it: its line errors, in the log.

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::platform {
// One log line at level 1 for each line error (ComError bits) in errors.
void ReportLineErrors(core::Host &host, unsigned errors);

} // namespace kelvaup::platform
