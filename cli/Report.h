#pragma once
// kelvaup-cli report: what a record says about a line's day, from a bench's CSV file or from the
// database a line of benches shares (docs/fleet.md).

#include "cli/CliSession.h"

namespace kelvaup::cli {

// --since's text as a time: a date (its local midnight) or a date and time; none when it is
// neither.
std::optional<QDateTime> SinceOf(const QString &text);

// Reads options.reading's record and prints the report (with --json as a "report" event).
int RunReport(const CliOptions &options, const QStringList &arguments);

} // namespace kelvaup::cli
