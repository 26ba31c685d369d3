#include "cli/JobArguments.h"

#include "core/InputChecks.h"
#include "fleet/Database.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "session/BoxModels.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace kelvaup::cli {

namespace {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

QString Absolute(const QString &path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The codes of a --models value, as the job file holds them; unknown ones as given.
QStringList ModelsOf(const QString &value) {
  QStringList codes;
  for (const QString &given : value.split(QLatin1Char(',')))
    codes << session::ModelCodeOf(given.trimmed()).value_or(given.trimmed());
  return codes;
}

// One field of the job as the option it stands for.
struct Standing {
  const char *option;
  const char *field;
  QString value; // empty: the option is not given (a switch: it is given without a value)
  bool isSwitch;
  std::function<bool(const QString &)> same; // whether the command line's value is the job's
};

} // namespace

std::variant<QStringList, QString> WithJob(const QStringList &arguments,
                                           const QCommandLineParser &parser,
                                           const station::ProductionJob &job) {
  const auto equal = [](const QString &mine) {
    return [mine](const QString &given) { return given == mine; };
  };
  const QString sha256 = job.sha256 ? QString::fromLatin1(job.sha256->toHex()) : QString();
  const QString copies = job.copies > 0 ? QString::number(job.copies) : QString();
  // A database record names the place, not a path; with copies of a flash there the job's name
  // is the order the line's benches share.
  const bool database = fleet::NamesDatabase(job.record);
  const QString order = station::NamesOrder(job) ? job.name : QString();
  const Standing fields[] = {
      {"sha256", "sha256", sha256, false,
       [&](const QString &given) { return core::ReadSha256(given) == job.sha256; }},
      {"models", "models", job.models.join(QLatin1Char(',')), false,
       [&](const QString &given) { return ModelsOf(given) == job.models; }},
      {"erase-rest", "erase_rest", job.eraseRest ? QStringLiteral("yes") : QStringLiteral("no"),
       false, equal(job.eraseRest ? QStringLiteral("yes") : QStringLiteral("no"))},
      {"only-changed", "only_changed", job.onlyChanged ? QStringLiteral("true") : QString(), true,
       [&](const QString &) { return job.onlyChanged; }},
      {"copies", "copies", copies, false, equal(copies)},
      {"record", "record", job.record, false,
       [&](const QString &given) {
         return !job.record.isEmpty() && (database ? given : Absolute(given)) == job.record;
       }},
      {"order", "name", order, false, equal(order)},
  };
  QStringList options;
  for (const Standing &f : fields) {
    const QString option = QString::fromLatin1(f.option);
    if (parser.isSet(option)) {
      if (!f.same(parser.value(option)))
        return FormatText(Text(Msg::JobOptionContradicts), {option, QLatin1String(f.field)});
      continue;
    }
    if (f.value.isEmpty())
      continue;
    options << QStringLiteral("--") + option;
    if (!f.isSwitch)
      options << f.value;
  }
  const QString command = station::CommandOf(job.job);
  const QStringList positional = parser.positionalArguments();
  if (!positional.isEmpty() && positional[0] != command)
    return FormatText(Text(Msg::JobCommandContradicts), {positional[0], command});
  if (positional.size() > 1 && Absolute(positional[1]) != job.image)
    return FormatText(Text(Msg::JobImageContradicts),
                      {positional[1], QDir::toNativeSeparators(job.image)});
  if (positional.size() > 2)
    return FormatText(Text(Msg::JobImageAlone), {command});
  QStringList missing = QStringList{command, job.image}.mid(int(positional.size()));
  // Behind an end of the options of their own, the names are positional whatever they begin with.
  if (!missing.isEmpty() && !arguments.contains(QStringLiteral("--")))
    missing.prepend(QStringLiteral("--"));
  return arguments.mid(0, 1) + options + arguments.mid(1) + missing;
}

} // namespace kelvaup::cli
