#pragma once
// Adding to a file that must survive a crash or a pulled power plug line by line.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kelvaup::platform {

// Appends bytes at the file's end (making the file when it is missing) in one write and forces
// them to disk before it returns. The result is the system's description of the first error.
std::optional<QString> AppendDurably(const QString &path, QByteArrayView bytes);

} // namespace kelvaup::platform
