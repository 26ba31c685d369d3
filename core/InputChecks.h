#pragma once
// The checks of what the user gives a job, made before the box is touched: the image of a flash,
// the target of a backup, the data files the program sends. A problem is one text that names
// the file, says what is wrong and what to do. kelvaup-cli runs them before it opens the port,
// the session before a job sends its first byte, the backup as its first step.

#include "platform/files/WholeFile.h"

#include <QString>

#include <optional>
#include <variant>

namespace kelvaup::core {

struct BoxProfile;

// The image: an existing regular file that can be read and is not empty. Never waits: a pipe
// is refused without being opened.
std::optional<QString> ImageProblem(const QString &path);
// The catalogue's "file to big!" and, on a line of its own, the words, when the image is larger
// than the flash of model; none when it fits or the profile knows no flash.
std::optional<QString> ImageFitProblem(const QString &path, const BoxProfile &profile,
                                       const QString &model);

// The SHA-256 written as 64 hexadecimal digits, as its bytes; none when hex is not one.
std::optional<QByteArray> ReadSha256(const QString &hex);
// The SHA-256 of the image (which ImageProblem found usable), read whole, or why it cannot be read.
std::variant<QByteArray, QString> ImageSha256(const QString &path);
// The image (which ImageProblem found usable) read whole: why its SHA-256 is not sha256, or none.
std::optional<QString> ImageHashProblem(const QString &path, const QByteArray &sha256);

// The backup's target as a path: neither a folder nor a pipe or a device, and an existing file
// only when replace is given.
std::optional<QString> BackupPathProblem(const QString &path, bool replace);
// Begins the backup's save, which creates its temporary file beside path at once: the save, or
// why it cannot be begun, in words.
std::variant<platform::FileSave, QString> BeginBackup(const QString &path);
// Both, the save begun and given up again: its folder exists and may be written.
std::optional<QString> BackupTargetProblem(const QString &path, bool replace);

// The first data file (loaders, second-stage image, loader keys) that cannot be used.
std::optional<QString> SuppliedDataProblem();

} // namespace kelvaup::core
