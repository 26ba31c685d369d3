#include "data/SuppliedData.h"

#include "platform/files/FileDetails.h"
#include "platform/files/RunningProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <memory>
#include <variant>

namespace kelvaup::data {

namespace {

using platform::FileOpenError;
using platform::OpenReadOnly;
using platform::ReadOnlyFile;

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

const QString kBuiltIn = QStringLiteral(":/supplied/");

[[noreturn]] void fail(const QString &text) {
  throw SuppliedDataError(text.toStdString());
}

// KELVAUP_DATA_DIR replaces the whole set. Otherwise a file of that name in the installed
// data folder (share/kelvaup beside the program's bin/, /usr/share/kelvaup for the package)
// is taken before the built-in one; a build tree has no such folder.
QString PathOf(const QString &name) {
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
  return kBuiltIn + name;
}

// The file opened and its size checked, before anything is read, so a wrong file is refused
// without loading it whole. A file on disk is opened as the system opens one without waiting:
// a pipe put in its place cannot hold the program up.
std::variant<std::unique_ptr<QFile>, SuppliedFileProblem> OpenSupplied(const SuppliedFile &known,
                                                                       const QString &path) {
  using Kind = SuppliedFileProblem::Kind;
  std::unique_ptr<QFile> file;
  if (path.startsWith(kBuiltIn)) {
    file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
      return SuppliedFileProblem{Kind::Unusable, path, file->errorString()};
  } else {
    auto opened = OpenReadOnly(path);
    if (const auto *error = std::get_if<FileOpenError>(&opened)) {
      const bool missing = platform::FactsOf(path).kind == platform::FileKind::Missing;
      return SuppliedFileProblem{missing ? Kind::Missing : Kind::Unusable, path,
                                 error->description};
    }
    file = std::move(std::get<ReadOnlyFile>(opened).file);
  }
  if (file->size() != known.size)
    return SuppliedFileProblem{Kind::WrongSize, path, {}, file->size(), known.size};
  return file;
}

} // namespace

QByteArray LoadSuppliedFile(const QString &name) {
  const auto known = std::find_if(std::begin(kSuppliedFiles), std::end(kSuppliedFiles),
                                  [&](const SuppliedFile &f) { return name == f.name; });
  if (known == std::end(kSuppliedFiles))
    fail(QStringLiteral("Unknown supplied data file %1").arg(name));
  const QString path = PathOf(name);
  auto opened = OpenSupplied(*known, path);
  if (const auto *problem = std::get_if<SuppliedFileProblem>(&opened)) {
    if (problem->kind == SuppliedFileProblem::Kind::WrongSize)
      fail(QStringLiteral("Supplied data file %1 has %2 bytes, expected %3")
               .arg(problem->path)
               .arg(problem->size)
               .arg(problem->wanted));
    fail(QStringLiteral("Supplied data file %1 cannot be read: %2")
             .arg(problem->path, problem->reason));
  }
  QByteArray data = std::get<std::unique_ptr<QFile>>(opened)->readAll();
  if (data.size() != known->size)
    fail(QStringLiteral("Supplied data file %1 could not be read completely").arg(path));
  return data;
}

std::optional<SuppliedFileProblem> CheckSuppliedFiles() {
  for (const SuppliedFile &known : kSuppliedFiles) {
    auto opened = OpenSupplied(known, PathOf(QString::fromLatin1(known.name)));
    if (auto *problem = std::get_if<SuppliedFileProblem>(&opened))
      return std::move(*problem);
  }
  return std::nullopt;
}

} // namespace kelvaup::data
