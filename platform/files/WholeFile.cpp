#include "platform/files/WholeFile.h"

#include "platform/files/PartialFile.h"

#include <QFileInfo>

#include <utility>

namespace kelvaup::platform {

namespace {

// The file a save replaces: the one a symbolic link at path leads to, as an editor's save would.
QString TargetOf(const QString &path) {
  const QFileInfo info(path);
  return info.isSymbolicLink() && info.exists() ? info.canonicalFilePath() : path;
}

} // namespace

FileSave::FileSave(QString target, QString partial, intptr_t handle)
    : target_(std::move(target)), partial_(std::move(partial)), handle_(handle) {}

FileSave::FileSave(FileSave &&other) noexcept
    : target_(std::move(other.target_)), partial_(std::move(other.partial_)),
      handle_(std::exchange(other.handle_, std::nullopt)) {}

FileSave::~FileSave() {
  if (handle_)
    DiscardPartial(*handle_, partial_);
}

std::variant<FileSave, QString> FileSave::Begin(const QString &path) {
  const QString target = TargetOf(path);
  const QString partial = target + QStringLiteral(".partial");
  auto created = CreatePartial(target, partial);
  if (const auto *error = std::get_if<QString>(&created))
    return *error;
  return FileSave(target, partial, std::get<intptr_t>(created));
}

std::optional<QString> FileSave::commit(QByteArrayView bytes) {
  const intptr_t handle = *std::exchange(handle_, std::nullopt);
  return CommitPartial(handle, target_, partial_, bytes);
}

std::optional<QString> ReplaceFileWhole(const QString &path, QByteArrayView bytes) {
  auto save = FileSave::Begin(path);
  if (const auto *error = std::get_if<QString>(&save))
    return *error;
  return std::get<FileSave>(save).commit(bytes);
}

} // namespace kelvaup::platform
