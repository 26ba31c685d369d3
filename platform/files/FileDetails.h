#pragma once
// Opening a file to read, asking its size and what a path names, with the reasons in the system's
// own numbers and words. Needs nothing of the program, so core (the image source, the checks of
// the user's files) can use it too.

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

// What a path names, found without opening it: opening a pipe to read waits for its writer.
enum class FileKind {
  Missing, // nothing of that name, or a part of the path is not a folder
  Regular,
  Folder,
  Other,   // a pipe, a device, a socket
  Unknown, // the system did not tell (error says why, e.g. a folder on the way may not be read)
};

struct FileFacts {
  FileKind kind = FileKind::Unknown;
  qint64 size = 0; // of a regular file
  FileOpenError error;
};

// A symbolic link is followed.
FileFacts FactsOf(const QString &path);

// Opens path for reading only. Unbuffered: each read comes from the file as it is then, not
// from a copy read ahead. Only a regular file is opened, and the open never waits: a folder is
// refused as the system refuses to read one (Linux: EISDIR, Windows: access denied), a pipe or
// a device likewise (Linux: EINVAL, Windows: access denied).
std::variant<ReadOnlyFile, FileOpenError> OpenReadOnly(const QString &path);
// The size of an open file now, as the system tells it; none when it cannot be told.
std::optional<qint64> CurrentFileSize(const QFile &file);

} // namespace kelvaup::platform
