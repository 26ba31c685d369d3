#pragma once
// Replacing a file through a temporary one, under ReplaceFileWhole, which chooses both names.
// Each system has its form beside WholeFile.cpp (WholeFile_posix.cpp, WholeFile_win.cpp).

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kelvaup::platform {

// Writes bytes to partial (a leftover there is replaced), forces it to disk and renames it over
// target, which keeps its permissions; a read-only target (see ReplaceFileWhole) is refused. On
// failure target is untouched, partial is gone, and the result is the system's description of
// the first error.
std::optional<QString> ReplaceThroughPartial(const QString &target, const QString &partial,
                                             QByteArrayView bytes);

} // namespace kelvaup::platform
