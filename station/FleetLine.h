#pragma once
// A bench's record line as the record shared by a line of benches holds it.

#include "fleet/RecordLine.h"
#include "station/BoxRecord.h"

namespace kelvaup::station {

// The line of bench; its run id stays empty, the CSV file has none.
fleet::RecordLine FleetLineOf(const BoxRecordLine &line, const QString &bench);
// A line of the shared record as a bench's record line (without its bench, run id and order).
BoxRecordLine BoxLineOf(const fleet::RecordLine &line);

} // namespace kelvaup::station
