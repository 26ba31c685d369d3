#pragma once
// A production job file: one JSON object that fixes what a bench does to every box (the job, its
// image pinned by SHA-256, the models it is for, the count of boxes, the record). Read whole and
// checked before any port opens; a problem names the file's line and the field.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kelvaup::station {

enum class ProductionKind { Flash, Backup };

struct ProductionJob {
  QString name;
  ProductionKind job = ProductionKind::Flash;
  // The image to flash, or the backup's file (its name may hold {port}, {n}, {id}): an absolute
  // path, the job file's folder being where a relative one starts.
  QString image;
  std::optional<QByteArray> sha256; // always given for flash
  QStringList models;               // as the banner names them; empty: any model
  bool eraseRest = false;
  bool onlyChanged = false;
  int copies = 0; // boxes to be done; 0: not fixed
  QString record; // the record file, absolute as image; empty: none
};

// The command's name of the job ("flash", "backup").
QString CommandOf(ProductionKind kind);

// The job in path, or why it cannot serve ("job.json:4: sha256: ...").
std::variant<ProductionJob, QString> ReadJobFile(const QString &path);

// Writes job into path whole (the file holds the old contents or all of the new ones), as
// ReadJobFile reads it back: the image and the record with paths relative to the file's folder
// where they sit under it. A flash's SHA-256 is that of the image as it is written: the job's
// own, which the image must still have, or, when the job has none, the one measured now. The job
// as written (pinned), or why it cannot be written.
std::variant<ProductionJob, QString> WriteJobFile(const QString &path, ProductionJob job);

// Whether the job's name is the order its boxes are counted in by the benches of a line: with
// copies of a flash and a database record.
bool NamesOrder(const ProductionJob &job);

} // namespace kelvaup::station
