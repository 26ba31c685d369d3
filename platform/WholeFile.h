#pragma once
// Saving a file so that its path only ever holds the old contents or all of the new ones.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kelvaup::platform {

// Writes bytes to one fixed temporary name beside the file (its name + ".partial", so the leftover
// of an interrupted run is replaced by the next save instead of piling up), forces it to disk and
// renames it over the file. A symbolic link at path is followed; an existing file's permissions
// are kept. A file the system marks read-only (no write bit in its mode, Windows's read-only
// attribute) is refused for every user, root included, as the rename alone would replace it. On
// failure path is untouched, no temporary file is left, and the result is the system's description
// of the first error ("No space left on device").
std::optional<QString> ReplaceFileWhole(const QString &path, QByteArrayView bytes);

} // namespace kelvaup::platform
