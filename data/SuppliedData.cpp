#include "data/SuppliedData.h"

#include "platform/files/RunningProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace kelvaup::data {

namespace {

struct SuppliedFile {
  const char *name;
  qint64 size;
};

// Exactly the sizes of the real files: a loader of another size would not run on the box.
constexpr SuppliedFile kSuppliedFiles[] = {
    {"loaders/KV11.bin", 43040},  {"loaders/KV41.bin", 65568},  {"loaders/KV42.bin", 103128},
    {"loaders/KV43.bin", 369880}, {"loaders/KV12.bin", 301080}, {"loaders/KV14.bin", 304352},
    {"loaders/KV52.bin", 283860}, {"loaders/KV51.bin", 286740}, {"loaders/KV54.bin", 265536},
    {"loaders/KV53.bin", 284204}, {"loaders/KV55.bin", 284632}, {"second-stage.bin", 86624},
    {"loader-header.bin", 16},    {"loader-key.bin", 16},       {"loader-iv.bin", 16},
};

[[noreturn]] void fail(const QString &text) {
  throw SuppliedDataError(text.toStdString());
}

} // namespace

QByteArray LoadSuppliedFile(const QString &name) {
  const auto known = std::find_if(std::begin(kSuppliedFiles), std::end(kSuppliedFiles),
                                  [&](const SuppliedFile &f) { return name == f.name; });
  if (known == std::end(kSuppliedFiles))
    fail(QStringLiteral("Unknown supplied data file %1").arg(name));

  // KELVAUP_DATA_DIR replaces the whole set. Otherwise a file of that name in the installed
  // data folder (share/kelvaup beside the program's bin/, /usr/share/kelvaup for the package)
  // is taken before the built-in one; a build tree has no such folder.
  const QString path = [&] {
    const QString dataDir = qEnvironmentVariable("KELVAUP_DATA_DIR");
    if (!dataDir.isEmpty())
      return QDir(dataDir).filePath(name);
    const QString program = platform::RunningProgramFile();
    if (!program.isEmpty()) {
      const QString installed =
          QFileInfo(program).dir().filePath(QStringLiteral("../share/kelvaup/") + name);
      if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    }
    return QStringLiteral(":/supplied/") + name;
  }();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    fail(QStringLiteral("Supplied data file %1 cannot be read: %2").arg(path, file.errorString()));
  // Checked before reading, so a wrong file is refused without loading it whole.
  if (file.size() != known->size)
    fail(QStringLiteral("Supplied data file %1 has %2 bytes, expected %3")
             .arg(path)
             .arg(file.size())
             .arg(known->size));
  QByteArray data = file.readAll();
  if (data.size() != known->size)
    fail(QStringLiteral("Supplied data file %1 could not be read completely").arg(path));
  return data;
}

} // namespace kelvaup::data
