#include "platform/WholeFile.h"

#include "platform/PartialFile.h"

#include <QFileInfo>

namespace kelvaup::platform {

namespace {

// The file a save replaces: the one a symbolic link at path leads to, as an editor's save would.
QString TargetOf(const QString &path) {
  const QFileInfo info(path);
  return info.isSymbolicLink() && info.exists() ? info.canonicalFilePath() : path;
}

} // namespace

std::optional<QString> ReplaceFileWhole(const QString &path, QByteArrayView bytes) {
  const QString target = TargetOf(path);
  return ReplaceThroughPartial(target, target + QStringLiteral(".partial"), bytes);
}

} // namespace kelvaup::platform
