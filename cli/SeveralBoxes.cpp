#include "cli/SeveralBoxes.h"
#include "station/ChildResult.h"

#include "cli/BoxAfterBox.h"
#include "cli/CliOutput.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/TerminalLine.h"
#include "core/Timeouts.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <optional>

namespace kelvaup::cli {

namespace {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

constexpr qsizetype kErrorTail = 2048; // of a child's stderr, for a child that ends unexplained

struct Box {
  explicit Box(BoxRun what) : run(std::move(what)) {}
  BoxRun run;
  std::unique_ptr<QProcess> process;
  QByteArray partialLine;
  QByteArray errorTail;
  QElapsedTimer started, lastHeard;
  qint64 seconds = 0;
  QString model, status;
  Rate rate;
  // Speed of the box's largest transfer (a packet flash's loader upload is timed too, its copy
  // not), the last reported for it.
  std::optional<qint64> speed;
  qint64 speedTotal = 0;
  std::optional<QJsonObject> result;
  bool stoppedByUs = false;
  // Box after box: the child waits for the next box, which takes the technician as long as it
  // takes, so its silence is no hang.
  bool waitingForNext = false;
  // --copies: the port's boxes over all its children, and the number of its next box.
  int done = 0, failed = 0;
  int nextNumber = 1;
  bool taken = false;            // a box of the copies is under way: its banner came
  bool stoppedForCopies = false; // asked to stop, as the copies are covered without it
  bool resultHeld = false;       // its result waits for the end: the port may take boxes again
};

// The box lines are redrawn in place only where the cursor can move up to them; a console
// without escape codes gets the plain lines.
bool Redrawable(const ConsoleMode &console) {
  return console.console && console.escapeCodes;
}

QString Cell(const QJsonValue &value) {
  return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

class SeveralBoxes {
public:
  SeveralBoxes(const QList<BoxRun> &runs, const SeveralBoxesOptions &options)
      : options_(options), terminal_(!options.json && Redrawable(TheConsole().mode(Stream::Err))) {
    for (const BoxRun &run : runs)
      boxes_.emplace_back(run);
  }

  int run(const QStringList &arguments) {
    arguments_ = arguments;
    for (Box &box : boxes_)
      start(box);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      stopSilentChildren();
      draw();
      if (running() == 0)
        loop.quit();
    });
    tick.start(int(core::kBoxLinesRedraw.count()));
    if (running() > 0)
      loop.exec();
    for (Box &box : boxes_)
      if (!box.result) // one that could not even start
        ended(box);
    draw();
    return finish();
  }

private:
  void start(Box &box) {
    const bool resumed = box.process != nullptr;
    QStringList arguments = arguments_;
    if (copies()) {
      const int perPort = options_.boxesPerPort;
      arguments
          << QStringLiteral("--repeat=%1").arg(perPort == 0 ? 0 : perPort - box.done - box.failed);
      if (resumed)
        arguments << QStringLiteral("--resume-at=%1").arg(box.nextNumber);
    }
    if (resumed) {
      // It may be in its own finished signal still: kept until the end.
      box.process->disconnect();
      retired_.push_back(std::move(box.process));
    }
    box.partialLine.clear();
    box.result.reset();
    box.stoppedByUs = box.waitingForNext = box.taken = box.stoppedForCopies = box.resultHeld =
        false;
    box.process = std::make_unique<QProcess>();
    QProcess &child = *box.process;
    child.setStandardInputFile(QProcess::nullDevice()); // nobody answers a child's questions
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [this, &box] { readLines(box); });
    QObject::connect(&child, &QProcess::readyReadStandardError, [&box] {
      box.errorTail = (box.errorTail + box.process->readAllStandardError()).right(kErrorTail);
    });
    QObject::connect(&child, &QProcess::finished, [this, &box] {
      ended(box);
      resumePorts();
    });
    // Asked to stop before it ran.
    QObject::connect(&child, &QProcess::started, [&box] {
      if (box.stoppedForCopies)
        platform::AskToStop(*box.process);
    });
    // A child outlives a killed parent otherwise, still holding its port and its box.
    platform::EndWithThisProcess(child);
    const QString port =
        box.run.boxIp.isEmpty() ? box.run.port : box.run.port + QLatin1Char('=') + box.run.boxIp;
    if (!resumed)
      box.started.start();
    box.lastHeard.start();
    child.start(QCoreApplication::applicationFilePath(),
                arguments + QStringList{QStringLiteral("--json"), QStringLiteral("--port"), port});
  }

  int running() const {
    int count = 0;
    for (const Box &box : boxes_)
      count += box.process->state() != QProcess::NotRunning ? 1 : 0;
    return count;
  }

  // Only on our own time-out: a child whose box falls silent ends by its own.
  void stopSilentChildren() {
    const qint64 limitMs = (qint64(options_.waitsS) + core::kBoxChildSilence.count()) * 1000;
    for (Box &box : boxes_)
      if (box.process->state() != QProcess::NotRunning && !box.waitingForNext &&
          box.lastHeard.elapsed() > limitMs) {
        box.stoppedByUs = true;
        box.process->kill();
      }
  }

  void readLines(Box &box) {
    box.partialLine += box.process->readAllStandardOutput();
    qsizetype end = 0;
    while ((end = box.partialLine.indexOf('\n')) >= 0) {
      const QByteArray line = box.partialLine.left(end);
      box.partialLine.remove(0, end + 1);
      const QJsonObject event = QJsonDocument::fromJson(line).object();
      if (!event.isEmpty())
        heard(box, event);
    }
  }

  void heard(Box &box, QJsonObject event) {
    box.lastHeard.start();
    const QString kind = event.value(QStringLiteral("event")).toString();
    box.waitingForNext =
        kind == QLatin1String("next-box") || (box.waitingForNext && kind != QLatin1String("model"));
    event.insert(QStringLiteral("port"), box.run.port);
    if (copies() && !countCopies(box, kind, event))
      return;
    // One writer for the record: the children tell their boxes, the parent writes the lines.
    if (kind == QLatin1String("box") && !options_.record.isEmpty())
      AppendToRecord(options_.record, event, CliOutput(options_.json));
    if (kind == QLatin1String("model"))
      box.model = event.value(QStringLiteral("model")).toString();
    else if (kind == QLatin1String("status"))
      box.status = event.value(QStringLiteral("text")).toString();
    else if (kind == QLatin1String("progress"))
      takeProgress(box, event);
    else if (kind == QLatin1String("result"))
      box.result = event;
    if (options_.json) {
      TheConsole().writeBytes(Stream::Out, JsonLine(event));
    } else {
      tell(box, kind, event);
    }
  }

  static void takeProgress(Box &box, const QJsonObject &event) {
    const auto optional = [&](const char *name) -> std::optional<qint64> {
      const QJsonValue v = event.value(QLatin1String(name));
      return v.isDouble() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
    };
    box.rate = Rate{event.value(QStringLiteral("done")).toInteger(),
                    event.value(QStringLiteral("total")).toInteger(), optional("bytes_per_second"),
                    optional("seconds_left")};
    if (box.rate.perSecond && box.rate.total >= box.speedTotal) {
      box.speed = box.rate.perSecond;
      box.speedTotal = box.rate.total;
    }
  }

  // Plain output: what a single box prints, each line naming its port. On a terminal the
  // status and progress are the box's line instead, and the log only with --verbose.
  void tell(const Box &box, const QString &kind, const QJsonObject &event) {
    const QString text = event.value(QStringLiteral("text")).toString();
    QString line;
    if (kind == QLatin1String("log") && (!terminal_ || options_.verbose))
      line = text;
    else if (kind == QLatin1String("status") && !terminal_)
      line = QStringLiteral("status: ") + text;
    else if (kind == QLatin1String("message"))
      line = event.value(QStringLiteral("kind")).toString() + QStringLiteral(": ") + text;
    else if (kind == QLatin1String("next-box"))
      line = text;
    else if (kind == QLatin1String("box"))
      line = notNeeded(box, event) ? FormatText(Text(Msg::CopyNotNeeded),
                                                {event.value(QStringLiteral("model")).toString(),
                                                 event.value(QStringLiteral("n")).toInt(),
                                                 event.value(QStringLiteral("text")).toString()})
                                   : BoxCountLine(event);
    else if (kind == QLatin1String("question"))
      line = text + (event.value(QStringLiteral("answer")).toBool() ? QStringLiteral(" -> yes")
                                                                    : QStringLiteral(" -> no"));
    if (line.isEmpty())
      return;
    eraseLines();
    Print(Stream::Err, box.run.port + QStringLiteral(": ") + line + QLatin1Char('\n'));
    if (kind == QLatin1String("box") && copies())
      Print(Stream::Err, CopiesLine(event) + QLatin1Char('\n'));
    draw();
  }

  void ended(Box &box) {
    readLines(box);
    box.seconds = box.started.elapsed() / 1000;
    if (box.result)
      return;
    // No result line: it crashed, or we stopped it.
    heard(box, station::MadeResult(
                   *box.process, box.errorTail,
                   box.stoppedByUs
                       ? QStringLiteral("kelvaup-cli sent nothing for too long and was stopped")
                       : QString()));
  }

  // --copies: the copies are counted here, over all ports. A box counts as under way once its
  // banner came; when the boxes done and under way make the copies, the children that only wait
  // for a box are stopped (nothing was sent to a box yet), and a child that reports a banner
  // then is stopped before its job writes anything. When a box under way fails, the ports
  // stopped so take boxes again.
  bool copies() const { return options_.copies > 0; }

  int copiesDone() const {
    int done = 0;
    for (const Box &box : boxes_)
      done += box.done;
    return done;
  }

  bool covered() const {
    int underWay = 0;
    for (const Box &box : boxes_)
      underWay += box.taken ? 1 : 0;
    return copiesDone() + underWay >= options_.copies;
  }

  static bool notNeeded(const Box &box, const QJsonObject &boxEvent) {
    return box.stoppedForCopies &&
           boxEvent.value(QStringLiteral("result")).toString() == QLatin1String("stopped");
  }

  void stopForCopies(Box &box) {
    box.stoppedForCopies = true;
    if (box.process->state() == QProcess::Running)
      platform::AskToStop(*box.process);
  }

  void stopWaitingChildren() {
    for (Box &box : boxes_)
      if (!box.taken && !box.stoppedForCopies && box.process->state() != QProcess::NotRunning)
        stopForCopies(box);
  }

  void resumePorts() {
    if (!copies() || covered())
      return;
    const int perPort = options_.boxesPerPort;
    for (Box &box : boxes_)
      if (box.stoppedForCopies && box.process->state() == QProcess::NotRunning &&
          (perPort == 0 || box.done + box.failed < perPort))
        start(box);
  }

  // Counts event in and gives it the port's counts over all its children; false for an event
  // not to be passed on.
  bool countCopies(Box &box, const QString &kind, QJsonObject &event) {
    if (kind == QLatin1String("model") && !box.stoppedForCopies) {
      if (covered()) {
        stopForCopies(box);
        return true;
      }
      box.taken = true;
      if (covered())
        stopWaitingChildren();
    } else if (kind == QLatin1String("next-box")) {
      box.nextNumber = event.value(QStringLiteral("n")).toInt();
      if (!box.stoppedForCopies && covered())
        stopForCopies(box);
      return !box.stoppedForCopies; // no box is asked for on a port that stops
    } else if (kind == QLatin1String("box")) {
      box.taken = false;
      box.nextNumber = event.value(QStringLiteral("n")).toInt() + 1;
      if (!notNeeded(box, event))
        ++(event.value(QStringLiteral("ok")).toBool() ? box.done : box.failed);
      event.insert(QStringLiteral("done"), box.done);
      event.insert(QStringLiteral("failed"), box.failed);
      AddCopiesCount(event, copiesDone(), options_.copies);
      if (covered())
        stopWaitingChildren();
      else
        resumePorts();
    } else if (kind == QLatin1String("result")) {
      event = portResult(box, event);
      box.resultHeld = box.stoppedForCopies;
      if (box.resultHeld)
        box.result = event;
      return !box.resultHeld;
    }
    return true;
  }

  // The port's result over all its children: its counts, and as failure only its own (a child
  // stopped because the copies were covered did not fail).
  QJsonObject portResult(const Box &box, QJsonObject result) const {
    const int status = result.value(QStringLiteral("exit_status")).toInt();
    if (box.stoppedForCopies || status == kExitOk ||
        (status == kExitFailed && result.contains(QStringLiteral("done")))) {
      const bool ok = box.failed == 0;
      result = QJsonObject{{QStringLiteral("event"), QStringLiteral("result")},
                           {QStringLiteral("port"), box.run.port},
                           {QStringLiteral("ok"), ok},
                           {QStringLiteral("exit_status"), ok ? kExitOk : kExitFailed}};
      if (!ok)
        result.insert(QStringLiteral("text"),
                      FormatText(Text(Msg::PortCount),
                                 {QFileInfo(box.run.port).fileName(), box.done, box.failed}));
    }
    result.insert(QStringLiteral("done"), box.done);
    result.insert(QStringLiteral("failed"), box.failed);
    return result;
  }

  // One line per box, in the order of the ports, redrawn in place on a terminal.
  QString boxLine(const Box &box) const {
    QString line = box.run.port + QStringLiteral("  ") + box.model + QStringLiteral("  ");
    if (box.result)
      line +=
          box.result->value(QStringLiteral("ok")).toBool()
              ? QStringLiteral("done in %1").arg(Duration(box.seconds))
              : QStringLiteral("FAILED: ") + box.result->value(QStringLiteral("text")).toString();
    else
      line += box.status + ProgressText(box.rate);
    return line.left(TerminalColumns() - 1);
  }

  void draw() {
    if (!terminal_)
      return;
    QString lines;
    for (const Box &box : boxes_)
      lines += QStringLiteral("\r\033[K") + boxLine(box) + QLatin1Char('\n');
    if (linesShown_ > 0 && lines == linesDrawn_)
      return;
    Print(Stream::Err,
          (linesShown_ > 0 ? QStringLiteral("\033[%1A").arg(linesShown_) : QString()) + lines);
    linesShown_ = int(boxes_.size());
    linesDrawn_ = lines;
  }

  // Takes the box lines off, so a text can be printed where they were.
  void eraseLines() {
    if (!terminal_ || linesShown_ == 0)
      return;
    Print(Stream::Err, QStringLiteral("\033[%1A\r\033[J").arg(linesShown_));
    linesShown_ = 0;
  }

  int finish() {
    bool allOk = true;
    QJsonArray rows;
    for (const Box &box : boxes_) {
      const QJsonObject result = box.result.value_or(QJsonObject());
      allOk = allOk && result.value(QStringLiteral("ok")).toBool();
      QJsonObject row{
          {QStringLiteral("port"), box.run.port},
          {QStringLiteral("model"), box.model},
          {QStringLiteral("seconds"), box.seconds},
          {QStringLiteral("bytes_per_second"), box.speed ? QJsonValue(*box.speed) : QJsonValue()}};
      for (const char *field : {"ok", "exit_status", "message", "text", "failure_kind",
                                "closing_line", "done", "failed"})
        if (result.contains(QLatin1String(field)))
          row.insert(QLatin1String(field), result.value(QLatin1String(field)));
      rows.append(row);
    }
    const int status = allOk ? 0 : 1;
    QJsonObject overall{{QStringLiteral("event"), QStringLiteral("result")},
                        {QStringLiteral("ok"), allOk},
                        {QStringLiteral("exit_status"), status},
                        {QStringLiteral("boxes"), rows}};
    if (copies())
      AddCopiesCount(overall, copiesDone(), options_.copies);
    if (options_.json) {
      for (const Box &box : boxes_)
        if (box.resultHeld)
          TheConsole().writeBytes(Stream::Out, JsonLine(*box.result));
      TheConsole().writeBytes(Stream::Out, JsonLine(overall));
    } else
      Print(Stream::Out, Summary(rows));
    return status;
  }

  // The table on stdout: port, model, result, time, bytes/s, and why a box failed.
  static QString Summary(const QJsonArray &rows) {
    QList<QStringList> table{{QStringLiteral("PORT"), QStringLiteral("MODEL"),
                              QStringLiteral("RESULT"), QStringLiteral("TIME"),
                              QStringLiteral("BYTES/S"), QString()}};
    for (const QJsonValue &value : rows) {
      const QJsonObject row = value.toObject();
      const bool ok = row.value(QStringLiteral("ok")).toBool();
      table << QStringList{row.value(QStringLiteral("port")).toString(),
                           row.value(QStringLiteral("model")).toString(),
                           ok ? QStringLiteral("ok") : QStringLiteral("FAILED"),
                           Duration(row.value(QStringLiteral("seconds")).toInteger()),
                           Cell(row.value(QStringLiteral("bytes_per_second"))),
                           ok ? QString() : row.value(QStringLiteral("text")).toString()};
    }
    QList<qsizetype> widths(table[0].size(), 0);
    for (const QStringList &cells : table)
      for (qsizetype i = 0; i < cells.size(); ++i)
        widths[i] = std::max(widths[i], cells[i].size());
    QString text;
    for (const QStringList &cells : table) {
      QString line;
      for (qsizetype i = 0; i < cells.size(); ++i)
        line += cells[i].leftJustified(widths[i] + 2);
      text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
  }

  const SeveralBoxesOptions options_;
  const bool terminal_;
  QStringList arguments_;  // every child's, without its port
  std::vector<Box> boxes_; // not resized after the start: the children's slots hold references
  std::vector<std::unique_ptr<QProcess>> retired_; // the children of ports that were resumed
  int linesShown_ = 0;
  QString linesDrawn_;
};

} // namespace

int RunOnEveryBox(const QList<BoxRun> &boxes, const QStringList &arguments,
                  const SeveralBoxesOptions &options) {
  SeveralBoxes several(boxes, options);
  return several.run(arguments);
}

} // namespace kelvaup::cli
