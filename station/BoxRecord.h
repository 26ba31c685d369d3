#pragma once
// The record of a bench: one CSV line per box as it ends, so that a shop can tell afterwards
// which box got which image. Lines are appended and forced to disk one at a time; a line cut
// short by a crash is never read as a whole one, and the next line starts cleanly after it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvaup::station {

struct BoxRecordLine {
  QDateTime time;
  QString port;       // as the user named it
  QString slot;       // where the adapter sits on the bench, when the system tells it
  QString model;      // the box's model code
  QString boxId;      // serial number or MAC address, when the box tells it
  QString job;        // "flash", "backup", ...
  QString image;      // the image's or the backup's file name
  QString imageCrc32; // eight hex digits, as crc32(1) prints them; empty without an image
  qint64 bytes = 0;
  qint64 seconds = 0;
  int message = 0; // the catalogue's number of the closing text, 0 for none
  QString text;
  // "ok", "failed" or "stopped". Last on the line: a word without quotes cannot be cut into
  // another whole field, so a line cut in its last field is always told.
  QString result;
};

// The header's names, in the order of the fields above.
const QStringList &RecordColumns();

// Appends one line (and the header first when the file is new or empty). The result is what
// went wrong, in the system's words.
std::optional<QString> AppendRecord(const QString &path, const BoxRecordLine &line);

// A file's CRC-32 as the record shows it: as zlib and crc32(1) give it, eight lower-case hex
// digits; empty when the file cannot be read.
QString FileCrc32(const QString &path);

// The whole lines of a record; the header, a line cut short and anything unreadable are
// left out. A missing file has none.
std::vector<BoxRecordLine> ReadRecord(const QString &path);

// The record's line that shows the box boxId flashed successfully with an image of this CRC-32
// already; none without a box id, a CRC or such a line.
std::optional<BoxRecordLine> EarlierFlash(const QString &record, const QString &boxId,
                                          const QString &imageCrc32);

} // namespace kelvaup::station
