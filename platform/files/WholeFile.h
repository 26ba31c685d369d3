#pragma once
// Saving a file so that its path only ever holds the old contents or all of the new ones.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kelvaup::platform {

// A save under way: the new contents go to one fixed temporary name beside the file (its name +
// ".partial", so the leftover of an interrupted run is replaced by the next save instead of
// piling up), which is created at once, so that a folder that is missing or may not be written
// is found before the contents exist. A symbolic link at path is followed; an existing file's
// permissions are kept. A file the system marks read-only (no write bit in its mode, Windows's
// read-only attribute) is refused for every user, root included, as the rename alone would
// replace it. Errors are the system's descriptions ("No space left on device").
class FileSave {
public:
  static std::variant<FileSave, QString> Begin(const QString &path);
  FileSave(FileSave &&other) noexcept;
  FileSave &operator=(FileSave &&) = delete;
  // A save never committed leaves no temporary file.
  ~FileSave();

  // Writes bytes to the temporary file, forces it to disk and renames it over the file. On
  // failure path is untouched and no temporary file is left. Once only.
  std::optional<QString> commit(QByteArrayView bytes);

private:
  FileSave(QString target, QString partial, intptr_t handle);

  QString target_;
  QString partial_;
  std::optional<intptr_t> handle_; // the system's handle of the open temporary file
};

// Begin and commit in one.
std::optional<QString> ReplaceFileWhole(const QString &path, QByteArrayView bytes);

} // namespace kelvaup::platform
