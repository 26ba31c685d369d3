#include "station/FleetLine.h"

namespace kelvaup::station {

namespace {

// The columns both lines have.
template <class To, class From> To SameColumns(const From &l) {
  To line;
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
  line.imageSha256 = l.imageSha256;
  line.failureKind = l.failureKind;
  return line;
}

} // namespace

fleet::RecordLine FleetLineOf(const BoxRecordLine &l, const QString &bench) {
  fleet::RecordLine line = SameColumns<fleet::RecordLine>(l);
  line.bench = bench;
  return line;
}

BoxRecordLine BoxLineOf(const fleet::RecordLine &line) {
  return SameColumns<BoxRecordLine>(line);
}

} // namespace kelvaup::station
