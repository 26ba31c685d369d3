#include "fleet/Report.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <QJsonArray>

#include <algorithm>
#include <set>

namespace kelvaup::fleet {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

namespace {

void Count(Tally &tally, const QString &result) {
  if (result == QLatin1String("ok"))
    ++tally.done;
  else if (result == QLatin1String("stopped"))
    ++tally.stopped;
  else
    ++tally.failed;
}

QDateTime HourOf(const QDateTime &time) {
  const QDateTime local = time.toLocalTime();
  return QDateTime(local.date(), QTime(local.time().hour(), 0));
}

QString TallyText(const Tally &tally) {
  return FormatText(Text(Msg::ReportTally), {tally.done, tally.failed, tally.stopped});
}

QJsonObject TallyJson(const Tally &tally, QJsonObject object) {
  object[QStringLiteral("done")] = tally.done;
  object[QStringLiteral("failed")] = tally.failed;
  object[QStringLiteral("stopped")] = tally.stopped;
  return object;
}

} // namespace

Report MakeReport(const std::vector<RecordLine> &lines) {
  Report report;
  std::map<std::pair<int, QString>, Report::Failure> failures;
  std::map<QString, std::set<QDateTime>> hoursOfBench;
  for (const RecordLine &line : lines) {
    Count(report.benches[line.bench], line.result);
    Count(report.ports[{line.bench, line.port}], line.result);
    Count(report.models[line.model], line.result);
    Count(report.hours[HourOf(line.time)], line.result);
    hoursOfBench[line.bench].insert(HourOf(line.time));
    if (line.result == QLatin1String("failed")) {
      // The texts of one message differ in their numbers; a text without one stands alone.
      Report::Failure &kind = failures[{line.message, line.message ? QString() : line.text}];
      if (kind.count++ == 0)
        kind = {line.message, line.text, 1, line.failureKind};
    }
  }
  for (const auto &[key, failure] : failures)
    report.failures.push_back(failure);
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const auto &a, const auto &b) { return a.count > b.count; });
  for (const auto &[bench, hours] : hoursOfBench)
    report.perHour[bench] = double(report.benches[bench].done) / double(hours.size());
  return report;
}

QString ReportText(const Report &report) {
  QString text;
  const auto heading = [&](Msg message) { text += Text(message) + QLatin1Char('\n'); };
  const auto row = [&](const QString &name, const QString &what) {
    text += QStringLiteral("  %1  %2\n").arg(name.isEmpty() ? QStringLiteral("-") : name, what);
  };
  heading(Msg::ReportPerBench);
  for (const auto &[bench, tally] : report.benches)
    row(bench,
        TallyText(tally) + QStringLiteral("; ") +
            FormatText(Text(Msg::ReportRate), {QString::number(report.perHour.at(bench), 'f', 1)}));
  heading(Msg::ReportPerPort);
  for (const auto &[place, tally] : report.ports)
    row(place.first + QLatin1Char(' ') + place.second, TallyText(tally));
  heading(Msg::ReportPerModel);
  for (const auto &[model, tally] : report.models)
    row(model, TallyText(tally));
  heading(Msg::ReportFailures);
  for (const Report::Failure &failure : report.failures)
    row(QString::number(failure.count), failure.text);
  heading(Msg::ReportPerHour);
  for (const auto &[hour, tally] : report.hours)
    row(hour.toString(QStringLiteral("yyyy-MM-dd HH:00")), TallyText(tally));
  return text;
}

QJsonObject ReportJson(const Report &report) {
  QJsonArray benches, ports, models, failures, hours;
  for (const auto &[bench, tally] : report.benches)
    benches << TallyJson(tally, {{QStringLiteral("bench"), bench},
                                 {QStringLiteral("per_hour"), report.perHour.at(bench)}});
  for (const auto &[place, tally] : report.ports)
    ports << TallyJson(
        tally, {{QStringLiteral("bench"), place.first}, {QStringLiteral("port"), place.second}});
  for (const auto &[model, tally] : report.models)
    models << TallyJson(tally, {{QStringLiteral("model"), model}});
  for (const Report::Failure &failure : report.failures)
    failures << QJsonObject{{QStringLiteral("message"), failure.message},
                            {QStringLiteral("text"), failure.text},
                            {QStringLiteral("count"), failure.count},
                            {QStringLiteral("failure_kind"), failure.kind}};
  for (const auto &[hour, tally] : report.hours)
    hours << TallyJson(tally, {{QStringLiteral("hour"),
                                hour.toOffsetFromUtc(hour.offsetFromUtc()).toString(Qt::ISODate)}});
  return {{QStringLiteral("benches"), benches},
          {QStringLiteral("ports"), ports},
          {QStringLiteral("models"), models},
          {QStringLiteral("failures"), failures},
          {QStringLiteral("hours"), hours}};
}

} // namespace kelvaup::fleet
