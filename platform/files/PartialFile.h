#pragma once
// Replacing a file through a temporary one, under FileSave, which chooses both names. Each
// system has its form beside WholeFile.cpp (WholeFile_posix.cpp, WholeFile_win.cpp); a handle is
// the system's own (a descriptor, a HANDLE).

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kelvaup::platform {

// Creates partial (a leftover there is replaced) for writing, with target's permissions when
// target exists; a read-only target (see FileSave) is refused. The handle, or the system's
// description of the error.
std::variant<intptr_t, QString> CreatePartial(const QString &target, const QString &partial);
// Writes bytes to it, forces it to disk, closes it and renames it over target, which keeps its
// permissions. On failure target is untouched, partial is gone, and the result is the system's
// description of the first error.
std::optional<QString> CommitPartial(intptr_t handle, const QString &target, const QString &partial,
                                     QByteArrayView bytes);
// Closes it and removes partial.
void DiscardPartial(intptr_t handle, const QString &partial);

} // namespace kelvaup::platform
