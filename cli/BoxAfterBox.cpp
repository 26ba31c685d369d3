#include "cli/BoxAfterBox.h"

#include "cli/Commands.h"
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

// A comparison that found the box's flash different is its answer, no fault: "differs".
QString ResultWord(const BoxOutcome &box) {
  const bool differs =
      box.status == kExitFailed && box.result && box.result->facts.foundDifferent();
  return box.status == kExitOk        ? QStringLiteral("ok")
         : box.status == kExitStopped ? QStringLiteral("stopped")
         : differs                    ? QStringLiteral("differs")
                                      : QStringLiteral("failed");
}

// The "box" event's fields: the job's facts (as in the result), the box's place and identity,
// the file and its CRC-32 (an image's as the job measured and sent it, a backup's as saved),
// and the closing line with its message number.
QJsonObject BoxEvent(const CliOptions &options, const QString &command, int n,
                     const BoxOutcome &box) {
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
  event.insert(QStringLiteral("result"), ResultWord(box));
  event.insert(QStringLiteral("box_id"), box.boxId);
  station::AddPlace(event, platform::PlaceOfPort(options.port));
  // What the PC sent to the box: a backup and a box that never got its job sent none.
  event.insert(QStringLiteral("bytes_sent"), box.result ? qint64(box.result->facts.bytesSent) : 0);
  event.insert(QStringLiteral("image"), QFileInfo(box.file).fileName());
  const std::optional<uint32_t> sent =
      box.result ? box.result->facts.sentCrc32 : std::optional<uint32_t>();
  event.insert(QStringLiteral("image_crc32"),
               sent ? station::Crc32Text(*sent)
               : command == QLatin1String("backup") && box.status == kExitOk ? FileCrc32(box.file)
                                                                             : QString());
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
  const QString given = event.value(QStringLiteral("model")).toString();
  const QString model = given.isEmpty() ? QStringLiteral("?") : given;
  const QString word = event.value(QStringLiteral("result")).toString();
  if (word == QLatin1String("stopped"))
    return FormatText(Text(Msg::BoxStoppedLine),
                      {model, number("n"), event.value(QStringLiteral("text")).toString()});
  // A comparison's box: how many hold the image, differ, failed.
  if (event.contains(QStringLiteral("differs")))
    return FormatText(Text(word == QLatin1String("ok")        ? Msg::BoxHoldsCount
                           : word == QLatin1String("differs") ? Msg::BoxDiffersCount
                                                              : Msg::BoxCompareFailedCount),
                      {model, number("n"), number("done"), number("differs"), number("failed")});
  return FormatText(
      Text(event.value(QStringLiteral("ok")).toBool() ? Msg::BoxDoneCount : Msg::BoxFailedCount),
      {model, number("n"), number("done"), number("failed")});
}

QString CopiesLine(const QJsonObject &event) {
  const int done = event.value(QStringLiteral("copies_done")).toInt();
  return FormatText(Text(Msg::CopiesCount),
                    {done, done + event.value(QStringLiteral("copies_left")).toInt()});
}

int RunBenchBox(const CliOptions &given, const QString &command, const RunOneBox &runOne) {
  // One watch for the box: Ctrl-C and the parent's stop line before its session are heard too.
  platform::InterruptWatch watch;
  watch.readStandardInput();
  CliOptions options = given;
  options.interrupts = &watch;
  CliOutput &output = *options.output;
  const int n = options.bench.box;
  if (options.bench.next) {
    // The swap takes as long as it takes; a stop ends the wait.
    options.switchOnTimeoutS = 0;
    options.waitingForBox = [&output, n](CliHost &) {
      output.event(QStringLiteral("next-box"),
                   {{QStringLiteral("n"), n}, {QStringLiteral("text"), Text(Msg::NextBoxPlease)}});
    };
  }
  const BoxOutcome box = runOne(options, n);
  // No banner, no box: the engine tells why the port did not serve.
  if (box.boxSeen) {
    QJsonObject event = BoxEvent(options, command, n, box);
    event.insert(QStringLiteral("failure_kind"), output.failureKindOf(box.status));
    output.event(QStringLiteral("box"), event);
  }
  return box.status;
}

} // namespace kelvaup::cli
