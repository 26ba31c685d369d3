#include "station/FleetLine.h"

namespace kelvaup::station {

fleet::RecordLine FleetLineOf(const BoxRecordLine &l, const QString &bench) {
  fleet::RecordLine line;
  line.bench = bench;
  line.time = l.time;
  line.port = l.port;
  line.slot = l.slot;
  line.model = l.model;
  line.boxId = l.boxId;
  line.job = l.job;
  line.image = l.image;
  line.imageCrc32 = l.imageCrc32;
  line.bytes = l.bytes;
  line.seconds = l.seconds;
  line.message = l.message;
  line.text = l.text;
  line.result = l.result;
  line.bytesSent = l.bytesSent;
  line.adapter = l.adapter;
  return line;
}

} // namespace kelvaup::station
