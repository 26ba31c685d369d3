#pragma once
// One box's line in the record shared by the benches of a line: the columns of a bench's CSV
// record, the bench that wrote it and the box run's own id.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelvaup::fleet {

struct RecordLine {
  QString runId; // unique per box run: a line sent again (from the journal) is stored once
  QString bench; // the bench's name: the host name unless given
  QDateTime time;
  QString port;
  QString slot;
  QString model;
  QString boxId;
  QString job;
  QString image;
  QString imageCrc32;  // as crc32(1) prints it
  QString imageSha256; // lower-case hex; empty where the bench did not compute it
  qint64 bytes = 0;
  double seconds = 0;
  int message = 0; // the catalogue's number of the closing text, 0 for none
  QString text;
  QString result;       // "ok", "failed" or "stopped"
  int order = 0;        // the order's id in the database the box was a copy of, 0 for none
  qint64 bytesSent = 0; // what the PC sent to the box (the image bytes of a flash)
  QString adapter;      // the port's adapter as the bench's record has it
  QString failureKind;  // the box's failure kind ("wrong-model", ...); empty for an ok line
};

// A fresh run id.
QString NewRunId();
// The bench's name: given, else this PC's host name.
QString BenchName(const QString &given);

// A time as the database and the journal get it: with its offset from UTC, so that a time of
// this PC's zone means the same on a server in another.
QString TimeText(const QDateTime &time);

// The fields of a line as text, in the order of the database's columns, and back; none from
// fields that do not make a line. An older program's journal lacks the last columns: they are
// empty (or 0).
QStringList FieldsOf(const RecordLine &line);
std::optional<RecordLine> LineOf(QStringList fields);

} // namespace kelvaup::fleet
