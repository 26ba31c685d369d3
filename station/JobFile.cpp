#include "station/JobFile.h"

#include "fleet/Database.h"

#include "core/InputChecks.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/files/WholeFile.h"
#include "session/BoxModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>
#include <map>

namespace kelvaup::station {

namespace {

using i18n::FormatText;
using i18n::Msg;

// A job file is a few lines; anything far larger is not one.
constexpr qint64 kLargestJobFile = 1024 * 1024;

// Thrown inside the reader: the line and the field it names are added by ReadJobFile.
struct Refusal {
  QString field; // empty: the file as a whole
  QString problem;
};

// Where the text names field as a key; the object's first line when it does not.
int LineOf(const QByteArray &text, const QString &field) {
  if (!field.isEmpty()) {
    const QRegularExpression key(
        QStringLiteral("\"%1\"\\s*:").arg(QRegularExpression::escape(field)));
    const QRegularExpressionMatch match = key.match(QString::fromUtf8(text));
    if (match.hasMatch())
      return int(QString::fromUtf8(text).left(match.capturedStart()).count(QLatin1Char('\n'))) + 1;
  }
  const qsizetype brace = text.indexOf('{');
  return int(text.left(std::max<qsizetype>(brace, 0)).count('\n')) + 1;
}

QString TypeName(const QJsonValue &value) {
  switch (value.type()) {
  case QJsonValue::Bool:
    return i18n::Text(Msg::JobTypeFlag);
  case QJsonValue::Double:
    return i18n::Text(Msg::JobTypeNumber);
  case QJsonValue::String:
    return i18n::Text(Msg::JobTypeText);
  case QJsonValue::Array:
    return i18n::Text(Msg::JobTypeList);
  case QJsonValue::Object:
    return i18n::Text(Msg::JobTypeObject);
  default:
    return QStringLiteral("null"); // JSON's own word
  }
}

// The field's value, of the type wanted.
QJsonValue Typed(const QJsonObject &object, const QString &field, QJsonValue::Type type) {
  const QJsonValue value = object.value(field);
  if (value.type() != type)
    throw Refusal{field, FormatText(i18n::Text(Msg::JobTakesType),
                                    {TypeName(QJsonValue(type)), TypeName(value)})};
  return value;
}

QString Text(const QJsonObject &object, const QString &field) {
  const QString text = Typed(object, field, QJsonValue::String).toString();
  if (text.isEmpty())
    throw Refusal{field, i18n::Text(Msg::JobFieldEmpty)};
  return text;
}

// A path relative to the job file's folder, made absolute.
QString PathBeside(const QString &jobFile, const QString &given) {
  return QDir::cleanPath(QFileInfo(jobFile).absoluteDir().absoluteFilePath(given));
}

ProductionJob JobOf(const QJsonObject &object, const QString &path) {
  using Reader = std::function<void(ProductionJob &, const QString &)>;
  const std::map<QString, Reader> readers{
      {QStringLiteral("name"),
       [&](ProductionJob &job, const QString &f) { job.name = Text(object, f); }},
      {QStringLiteral("job"),
       [&](ProductionJob &job, const QString &f) {
         const QString kind = Text(object, f);
         if (kind != CommandOf(ProductionKind::Flash) && kind != CommandOf(ProductionKind::Backup))
           throw Refusal{f, FormatText(i18n::Text(Msg::JobFlashOrBackup), {kind})};
         job.job = kind == CommandOf(ProductionKind::Flash) ? ProductionKind::Flash
                                                            : ProductionKind::Backup;
       }},
      {QStringLiteral("image"),
       [&](ProductionJob &job, const QString &f) {
         job.image = PathBeside(path, Text(object, f));
       }},
      {QStringLiteral("sha256"),
       [&](ProductionJob &job, const QString &f) {
         job.sha256 = core::ReadSha256(Text(object, f));
         if (!job.sha256)
           throw Refusal{f, i18n::Text(Msg::JobSha256Digits)};
       }},
      {QStringLiteral("models"),
       [&](ProductionJob &job, const QString &f) {
         for (const QJsonValue &entry : Typed(object, f, QJsonValue::Array).toArray()) {
           const std::optional<QString> code = session::ModelCodeOf(entry.toString());
           if (!entry.isString() || !code)
             throw Refusal{f, FormatText(i18n::Text(Msg::JobModelCodes),
                                         {session::AllModelCodes().join(QStringLiteral(", ")),
                                          entry.isString() ? entry.toString() : TypeName(entry)})};
           job.models << *code;
         }
       }},
      {QStringLiteral("erase_rest"),
       [&](ProductionJob &job, const QString &f) {
         job.eraseRest = Typed(object, f, QJsonValue::Bool).toBool();
       }},
      {QStringLiteral("only_changed"),
       [&](ProductionJob &job, const QString &f) {
         job.onlyChanged = Typed(object, f, QJsonValue::Bool).toBool();
       }},
      {QStringLiteral("copies"),
       [&](ProductionJob &job, const QString &f) {
         const double copies = Typed(object, f, QJsonValue::Double).toDouble();
         if (copies < 1 || copies > 1e6 || copies != double(int(copies)))
           throw Refusal{f, i18n::Text(Msg::JobWholeCopies)};
         job.copies = int(copies);
       }},
      {QStringLiteral("record"),
       [&](ProductionJob &job, const QString &f) {
         // A line of benches' database is named by its address, which no folder holds.
         const QString record = Text(object, f);
         job.record = fleet::NamesDatabase(record) ? record : PathBeside(path, record);
       }},
  };
  for (const QString &field : object.keys())
    if (!readers.contains(field))
      throw Refusal{field, i18n::Text(Msg::JobUnknownField)};
  for (const char *needed : {"name", "job", "image"})
    if (!object.contains(QLatin1String(needed)))
      throw Refusal{{}, FormatText(i18n::Text(Msg::JobFieldMissing), {QLatin1String(needed)})};
  ProductionJob job;
  for (const auto &[field, read] : readers)
    if (object.contains(field))
      read(job, field);
  if (job.job == ProductionKind::Backup) {
    for (const char *flashOnly : {"sha256", "erase_rest", "only_changed"})
      if (object.contains(QLatin1String(flashOnly)))
        throw Refusal{QLatin1String(flashOnly), i18n::Text(Msg::JobFlashOnly)};
    return job;
  }
  if (!job.sha256)
    throw Refusal{{}, i18n::Text(Msg::JobSha256Missing)};
  if (const auto problem = core::ImageProblem(job.image))
    throw Refusal{QStringLiteral("image"), *problem};
  if (const auto problem = core::ImageHashProblem(job.image, *job.sha256))
    throw Refusal{QStringLiteral("sha256"), *problem};
  return job;
}

} // namespace

QString CommandOf(ProductionKind kind) {
  return kind == ProductionKind::Flash ? QStringLiteral("flash") : QStringLiteral("backup");
}

std::variant<ProductionJob, QString> ReadJobFile(const QString &path) {
  const QString shown = QDir::toNativeSeparators(path);
  const QFileInfo info(path);
  if (!info.isFile())
    return FormatText(i18n::Text(Msg::JobFileMissing), {shown});
  if (info.size() > kLargestJobFile)
    return FormatText(i18n::Text(Msg::JobFileTooLarge), {shown});
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return FormatText(i18n::Text(Msg::JobFileUnreadable), {shown, file.errorString()});
  const QByteArray text = file.read(kLargestJobFile + 1);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError)
    return QStringLiteral("%1:%2: ").arg(shown).arg(text.left(error.offset).count('\n') + 1) +
           FormatText(i18n::Text(Msg::JobNotJson), {error.errorString()});
  if (!document.isObject())
    return QStringLiteral("%1:1: ").arg(shown) + i18n::Text(Msg::JobNotObject);
  try {
    return JobOf(document.object(), path);
  } catch (const Refusal &refusal) {
    const QString where = QStringLiteral("%1:%2: ").arg(shown).arg(LineOf(text, refusal.field));
    return where + (refusal.field.isEmpty() ? QString() : refusal.field + QStringLiteral(": ")) +
           refusal.problem;
  }
}

namespace {

// A path under the job file's folder as the reader takes it: relative to that folder.
QString PathFrom(const QString &jobFile, const QString &path) {
  const QDir folder = QFileInfo(jobFile).absoluteDir();
  const QString relative = folder.relativeFilePath(path);
  return relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative) ? path
                                                                                    : relative;
}

} // namespace

bool NamesOrder(const ProductionJob &job) {
  return job.job == ProductionKind::Flash && job.copies > 0 && fleet::NamesDatabase(job.record);
}

std::variant<ProductionJob, QString> WriteJobFile(const QString &path, ProductionJob job) {
  const bool flash = job.job == ProductionKind::Flash;
  if (flash) {
    if (const auto problem = core::ImageProblem(job.image))
      return *problem;
    if (job.sha256) {
      if (const auto problem = core::ImageHashProblem(job.image, *job.sha256))
        return *problem;
    } else {
      const std::variant<QByteArray, QString> measured = core::ImageSha256(job.image);
      if (const auto *problem = std::get_if<QString>(&measured))
        return *problem;
      job.sha256 = std::get<QByteArray>(measured);
    }
  }
  // In the order the documentation lists them, one field a line, for the people who read it.
  std::vector<std::pair<const char *, QJsonValue>> fields{
      {"name", job.name},
      {"job", CommandOf(job.job)},
      {"image", PathFrom(path, job.image)},
  };
  if (flash)
    fields.emplace_back("sha256", QString::fromLatin1(job.sha256->toHex()));
  if (!job.models.isEmpty())
    fields.emplace_back("models", QJsonArray::fromStringList(job.models));
  if (flash) {
    fields.emplace_back("erase_rest", job.eraseRest);
    fields.emplace_back("only_changed", job.onlyChanged);
  }
  if (job.copies > 0)
    fields.emplace_back("copies", job.copies);
  if (!job.record.isEmpty())
    fields.emplace_back("record",
                        fleet::NamesDatabase(job.record) ? job.record : PathFrom(path, job.record));
  QByteArray text = "{\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    const QByteArray value =
        QJsonDocument(QJsonArray{fields[i].second}).toJson(QJsonDocument::Compact);
    text += "  \"" + QByteArray(fields[i].first) + "\": " + value.mid(1, value.size() - 2) +
            (i + 1 < fields.size() ? ",\n" : "\n");
  }
  text += "}\n";
  if (const std::optional<QString> problem = platform::ReplaceFileWhole(path, text))
    return *problem;
  return job;
}

} // namespace kelvaup::station
