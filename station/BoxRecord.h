#pragma once
// The record of a bench: one CSV line per box as it ends, so that a shop can tell afterwards
// which box got which image. Lines are appended and forced to disk one at a time; a line cut
// short by a crash is never read as a whole one, and the next line starts cleanly after it.
//
// Columns are only ever added at the end of the line, the header names them, and the reader
// takes a line of any width the record ever had (the fields it lacks are empty): a file of an
// older width is read whole and appended to as it is, its header never rewritten.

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
  double seconds = 0; // in tenths; older lines have whole seconds
  int message = 0;    // the catalogue's number of the closing text, 0 for none
  QString text;
  // "ok", "failed", "stopped" or (verify) "differs". Last of the first columns: a word without
  // quotes cannot be cut into another whole field, so a line cut in its last field is always told.
  QString result;
  // The columns added since, each at the end.
  qint64 bytesSent = 0; // what the PC sent to the box: the image bytes a flash sent, 0 otherwise
  QString adapter;      // the port's adapter (platform::AdapterText); empty for none
  QString imageSha256;  // lower-case hex, of the image as the job measured it; empty without
  QString failureKind;  // the child's failure kind ("wrong-model", "check-failed", ...); ok: empty
};

// The header's names, in the order of the fields above; a new column is added at the end here
// and in the line's fields, and its width to RecordWidths.
const QStringList &RecordColumns();
// The widths a line of the record has had, oldest first.
const std::vector<qsizetype> &RecordWidths();

// Appends one line (the header first when the file is new or empty, its missing end when the
// file was cut inside it). The result is what went wrong, in the system's words.
std::optional<QString> AppendRecord(const QString &path, const BoxRecordLine &line);

// Why path cannot serve as the record, in words, or nothing: an existing regular file that can
// be appended to, or a missing one whose folder can take it. Never waits on a pipe or device.
std::optional<QString> RecordTargetProblem(const QString &path);

// A file's CRC-32 as the record shows it: as zlib and crc32(1) give it, eight lower-case hex
// digits; empty when the file cannot be read.
QString FileCrc32(const QString &path);
// A file's CRC-32 (as FileCrc32) and SHA-256 (lower-case hex), both of one pass over it; both
// empty when the file cannot be read.
struct FileSums {
  QString crc32, sha256;
};
FileSums FileCrc32AndSha256(const QString &path);
// A CRC-32 register's value (complemented already) as the record shows it.
QString Crc32Text(uint32_t crc);

// Reads a record line by line, each line bounded: every whole line to take (the header, a
// line cut short and a line of no known width are left out). The result is why the file is no
// record (a line longer than any record line, a NUL byte), or nothing; a missing file has no
// lines.
std::optional<QString> ReadRecordLines(const QString &path,
                                       const std::function<void(const BoxRecordLine &)> &take);
// Every whole line of a record; none when it is no record.
std::vector<BoxRecordLine> ReadRecord(const QString &path);

} // namespace kelvaup::station
