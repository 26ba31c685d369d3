#pragma once
// kelvaup-cli's "box" event (docs/cli-json.md) as the record's line, for whoever writes the
// record from it: kelvaup-cli itself box after box, its several-ports parent and the window's
// station, so that every record line of a box is made the same way.

#include "platform/PortPlace.h"
#include "station/BoxRecord.h"

#include <QJsonObject>
#include <QString>

namespace kelvaup::station {

// The record's line of a "box" event; its "port" is the reader's to add.
BoxRecordLine RecordLineOf(const QJsonObject &boxEvent);

// The box's place in its "box" event: "slot", where the adapter sits (its socket, else the
// adapter's own name), and "adapter", the adapter itself (platform::AdapterText); each empty
// where the system does not tell it.
void AddPlace(QJsonObject &boxEvent, const platform::PortPlace &place);

} // namespace kelvaup::station
