#include "core/InputChecks.h"

#include "core/ImageSource.h"
#include "core/ModelProfile.h"
#include "data/SuppliedData.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/files/FileDetails.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kelvaup::core {

using data::SuppliedFileProblem;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using platform::FactsOf;
using platform::FileFacts;
using platform::FileKind;
using platform::FileOpenError;
using platform::FileSave;

namespace {

QString Say(Msg message, const QVariantList &args) {
  return FormatText(Text(message), args);
}

QString Native(const QString &path) {
  return QDir::toNativeSeparators(path);
}

// The folder a file of path goes into, as the user can find it.
QString FolderOf(const QString &path) {
  return Native(QFileInfo(path).absolutePath());
}

} // namespace

std::optional<QString> ImageProblem(const QString &path) {
  const FileFacts facts = FactsOf(path);
  switch (facts.kind) {
  case FileKind::Missing:
    return Say(Msg::ImageMissing, {Native(path)});
  case FileKind::Unknown:
    return Say(Msg::PathUnreachable, {Native(path), facts.error.description});
  case FileKind::Folder:
    return Say(Msg::ImageIsFolder, {Native(path)});
  case FileKind::Other:
    return Say(Msg::ImageNotRegular, {Native(path)});
  case FileKind::Regular:
    break;
  }
  // Opened, not asked: only the open tells for every user and file system.
  const auto opened = platform::OpenReadOnly(path);
  if (const auto *error = std::get_if<FileOpenError>(&opened))
    return Say(Msg::ImageUnreadable, {Native(path), error->description});
  if (std::get<platform::ReadOnlyFile>(opened).size == 0)
    return Say(Msg::ImageEmpty, {Native(path)});
  return std::nullopt;
}

std::optional<QByteArray> ReadSha256(const QString &hex) {
  static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  if (!digits.match(hex).hasMatch())
    return std::nullopt;
  return QByteArray::fromHex(hex.toLatin1());
}

std::variant<QByteArray, QString> ImageSha256(const QString &path) {
  auto opened = ImageSource::OpenFile(path);
  if (const auto *error = std::get_if<ImageOpenError>(&opened))
    return Say(Msg::ImageUnreadable, {Native(path), error->description});
  ImageSource &image = std::get<ImageSource>(opened);
  try {
    image.measure();
  } catch (const ImageReadError &e) {
    return QString::fromStdString(e.what());
  } catch (const ImageChangedError &e) {
    return QString::fromStdString(e.what());
  }
  return image.sha256();
}

std::optional<QString> ImageHashProblem(const QString &path, const QByteArray &sha256) {
  const std::variant<QByteArray, QString> measured = ImageSha256(path);
  if (const auto *problem = std::get_if<QString>(&measured))
    return *problem;
  const QByteArray &found = std::get<QByteArray>(measured);
  if (found == sha256)
    return std::nullopt;
  return Say(Msg::ImageHashDiffers, {Native(path), QString::fromLatin1(found.toHex()),
                                     QString::fromLatin1(sha256.toHex())});
}

std::optional<QString> ImageFitProblem(const QString &path, const BoxProfile &profile,
                                       const QString &model) {
  const FileFacts facts = FactsOf(path);
  // Compared in 64 bits: a file of 4 GiB and a few bytes is too big, not a few bytes long.
  if (profile.FlashSize <= 0 || facts.kind != FileKind::Regular || facts.size <= profile.FlashSize)
    return std::nullopt;
  return Text(Msg::FileTooBig) + QStringLiteral("\r\n") +
         Say(Msg::ImageTooBig, {Native(path), QString::number(facts.size),
                                QString::number(profile.FlashSize), model});
}

std::optional<QString> BackupPathProblem(const QString &path, bool replace) {
  const FileFacts facts = FactsOf(path);
  switch (facts.kind) {
  case FileKind::Missing:
    return std::nullopt;
  case FileKind::Unknown:
    return Say(Msg::PathUnreachable, {Native(path), facts.error.description});
  case FileKind::Folder:
    return Say(Msg::BackupIsFolder, {Native(path)});
  case FileKind::Other:
    return Say(Msg::BackupNotRegular, {Native(path)});
  case FileKind::Regular:
    break;
  }
  if (!replace)
    return Say(Msg::BackupExists, {Native(path)});
  return std::nullopt;
}

std::variant<FileSave, QString> BeginBackup(const QString &path) {
  auto save = FileSave::Begin(path);
  const auto *error = std::get_if<QString>(&save);
  if (!error)
    return save;
  if (FactsOf(QFileInfo(path).absolutePath()).kind != FileKind::Folder)
    return Say(Msg::BackupFolderMissing, {Native(path), FolderOf(path)});
  if (FactsOf(path).kind == FileKind::Regular)
    return Say(Msg::BackupNotReplaceable, {Native(path), *error});
  return Say(Msg::BackupFolderNotWritable, {Native(path), FolderOf(path), *error});
}

std::optional<QString> BackupTargetProblem(const QString &path, bool replace) {
  if (auto problem = BackupPathProblem(path, replace))
    return problem;
  const auto save = BeginBackup(path);
  if (const auto *problem = std::get_if<QString>(&save))
    return *problem;
  return std::nullopt;
}

std::optional<QString> SuppliedDataProblem() {
  const std::optional<SuppliedFileProblem> problem = data::CheckSuppliedFiles();
  if (!problem)
    return std::nullopt;
  const QString path = Native(problem->path);
  switch (problem->kind) {
  case SuppliedFileProblem::Kind::Missing:
    return Say(Msg::DataFileMissing, {path});
  case SuppliedFileProblem::Kind::Unusable:
    return Say(Msg::DataFileUnusable, {path, problem->reason});
  case SuppliedFileProblem::Kind::WrongSize:
    break;
  }
  return Say(Msg::DataFileWrongSize,
             {path, QString::number(problem->size), QString::number(problem->wanted)});
}

} // namespace kelvaup::core
