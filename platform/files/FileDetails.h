#pragma once
// Opening a file to read and asking its size, with the reasons in the system's own numbers and
// words. Needs nothing of the program, so core (the image source) can use it too.

#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace kelvaup::platform {

// Why a file could not be opened: the system's error number and its description.
struct FileOpenError {
  int code = 0;
  QString description;
};

// An open file and its size when it was opened.
struct ReadOnlyFile {
  std::unique_ptr<QFile> file;
  qint64 size = 0;
};

// Opens path for reading only. Unbuffered: each read comes from the file as it is then, not
// from a copy read ahead. A folder is refused as the system refuses to read one (Linux: EISDIR,
// Windows: access denied).
std::variant<ReadOnlyFile, FileOpenError> OpenReadOnly(const QString &path);
// The size of an open file now, as the system tells it; none when it cannot be told.
std::optional<qint64> CurrentFileSize(const QFile &file);

} // namespace kelvaup::platform
