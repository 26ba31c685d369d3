#include "cli/BoxAfterBox.h"

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/EventNames.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/Interrupt.h"
#include "platform/PortPlace.h"
#include "station/BoxEvent.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace kelvaup::cli {

using i18n::FormatText;
using i18n::MessageNumberOf;
using i18n::Msg;
using i18n::Text;

using station::FileCrc32;

namespace {

QString ResultWord(int status) {
  return status == kExitOk        ? QStringLiteral("ok")
         : status == kExitStopped ? QStringLiteral("stopped")
                                  : QStringLiteral("failed");
}

// The "box" event's fields: the job's facts (as in the result), the box's place and identity,
// the file and its CRC-32, the closing line with its message number, and the port's counts.
QJsonObject BoxEvent(const CliOptions &options, const QString &command, int n,
                     const BoxOutcome &box, int done, int failed) {
  QJsonObject event = box.result ? FactsFields(box.result->facts, box.result->closingLine)
                                 : QJsonObject{{QStringLiteral("job"), command},
                                               {QStringLiteral("model"), box.model},
                                               {QStringLiteral("bytes"), 0},
                                               {QStringLiteral("seconds"), 0}};
  const QString text =
      box.result && !box.result->closingLine.isEmpty() ? box.result->closingLine : box.failure;
  // A failure is known by its own message; the closing line is a frame around it.
  int message = box.status == kExitOk ? 0 : MessageNumberOf(box.failure);
  if (message == 0)
    message = MessageNumberOf(text);
  event.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODate));
  event.insert(QStringLiteral("n"), n);
  event.insert(QStringLiteral("ok"), box.status == kExitOk);
  event.insert(QStringLiteral("exit_status"), box.status);
  event.insert(QStringLiteral("result"), ResultWord(box.status));
  event.insert(QStringLiteral("done"), done);
  event.insert(QStringLiteral("failed"), failed);
  event.insert(QStringLiteral("box_id"), box.boxId);
  event.insert(QStringLiteral("slot"), station::SlotOf(platform::PlaceOfPort(options.port)));
  event.insert(QStringLiteral("image"), QFileInfo(box.file).fileName());
  event.insert(QStringLiteral("image_crc32"), FileCrc32(box.file));
  event.insert(QStringLiteral("message"), message ? QJsonValue(message) : QJsonValue());
  event.insert(QStringLiteral("text"), text);
  return event;
}

} // namespace

QString BoxTarget(const QString &pattern, const QString &port, int n, const QString &boxId) {
  const QString number = QString::number(n);
  QString target = pattern;
  target.replace(QStringLiteral("{port}"), QFileInfo(port).fileName());
  target.replace(QStringLiteral("{n}"), number);
  target.replace(QStringLiteral("{id}"),
                 boxId.isEmpty() ? number : QString(boxId).remove(QLatin1Char(':')));
  return target;
}

bool HasBoxPlaceholder(const QString &pattern) {
  return pattern.contains(QStringLiteral("{port}")) || pattern.contains(QStringLiteral("{n}")) ||
         pattern.contains(QStringLiteral("{id}"));
}

QString BoxCountLine(const QJsonObject &event) {
  const auto number = [&](const char *name) { return event.value(QLatin1String(name)).toInt(); };
  const QString model = event.value(QStringLiteral("model")).toString();
  return FormatText(
      Text(event.value(QStringLiteral("ok")).toBool() ? Msg::BoxDoneCount : Msg::BoxFailedCount),
      {model.isEmpty() ? QStringLiteral("?") : model, number("n"), number("done"),
       number("failed")});
}

void AddCopiesCount(QJsonObject &event, int copiesDone, int copies) {
  event.insert(QStringLiteral("copies_done"), copiesDone);
  event.insert(QStringLiteral("copies_left"), std::max(copies - copiesDone, 0));
}

QString CopiesLine(const QJsonObject &event) {
  const int done = event.value(QStringLiteral("copies_done")).toInt();
  return FormatText(Text(Msg::CopiesCount),
                    {done, done + event.value(QStringLiteral("copies_left")).toInt()});
}

void AppendToRecord(const QString &record, const QJsonObject &boxEvent, const CliOutput &output) {
  const std::optional<QString> problem =
      station::AppendRecord(record, station::RecordLineOf(boxEvent));
  if (!problem)
    return;
  const QString text = FormatText(Text(Msg::RecordNotWritten), {record, *problem});
  if (output.json())
    output.event(QStringLiteral("message"), {{QStringLiteral("kind"), QStringLiteral("warning")},
                                             {QStringLiteral("text"), text}});
  else
    Print(Stream::Err, QStringLiteral("kelvaup-cli: ") + text + QLatin1Char('\n'));
}

int RunBoxAfterBox(const CliOptions &given, const QString &command, const RunOneBox &runOne) {
  // One watch for the whole bench: a Ctrl-C between two boxes is heard as well.
  platform::InterruptWatch watch;
  CliOptions options = given;
  options.interrupts = &watch;
  CliOutput &output = *options.output;
  const CliOptions::Bench &bench = options.bench;
  const int first = bench.resumeAt > 0 ? bench.resumeAt : 1;
  int done = 0, failed = 0;
  bool stopped = false;
  for (int n = first; !stopped && (bench.boxes == 0 || n < first + bench.boxes) &&
                      (bench.copies == 0 || done < bench.copies);
       ++n) {
    if (n > 1 || bench.resumeAt > 0) {
      output.forgetBox();
      // The swap takes as long as it takes; Ctrl-C ends the wait.
      options.switchOnTimeoutS = 0;
      options.waitingForBox = [&output, n](CliHost &host) {
        const QString text = Text(Msg::NextBoxPlease);
        if (output.json())
          output.event(QStringLiteral("next-box"),
                       {{QStringLiteral("n"), n}, {QStringLiteral("text"), text}});
        else
          host.say(text);
      };
    }
    const BoxOutcome box = runOne(options, n);
    stopped = box.status == kExitStopped;
    if (stopped && !box.boxSeen)
      break; // Ctrl-C while the next box was waited for: there was none to count
    ++(box.status == kExitOk ? done : failed);
    QJsonObject event = BoxEvent(options, command, n, box, done, failed);
    // Also for a box whose job never ran: a reader tells a box not switched on in time.
    event.insert(QStringLiteral("failure_kind"), output.failureKindOf(box.status));
    if (bench.copies > 0)
      AddCopiesCount(event, done, bench.copies);
    output.event(QStringLiteral("box"), event);
    if (!output.json())
      Print(Stream::Err, BoxCountLine(event) + QLatin1Char('\n'));
    if (bench.copies > 0 && !output.json())
      Print(Stream::Err, CopiesLine(event) + QLatin1Char('\n'));
    if (!bench.record.isEmpty()) {
      event.insert(QStringLiteral("port"), options.port);
      AppendToRecord(bench.record, event, output);
    }
    if (!box.boxSeen)
      break; // no box came: the port failed, or none was switched on in time
  }
  output.forgetBox();
  const QString count =
      FormatText(Text(Msg::PortCount), {QFileInfo(options.port).fileName(), done, failed});
  output.resultFields({{QStringLiteral("done"), done}, {QStringLiteral("failed"), failed}});
  const int status = stopped ? kExitStopped : failed > 0 ? kExitFailed : kExitOk;
  if (status != kExitOk)
    output.failure(count);
  if (!output.json())
    Print(Stream::Err, count + QLatin1Char('\n'));
  return status;
}

} // namespace kelvaup::cli
