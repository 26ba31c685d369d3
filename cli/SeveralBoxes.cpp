#include "cli/SeveralBoxes.h"
#include "station/ChildResult.h"

#include "cli/BoxAfterBox.h"
#include "cli/CliOutput.h"
#include "cli/TerminalLine.h"
#include "core/Timeouts.h"
#include "platform/ChildProcess.h"
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace kelvaup::cli {

namespace {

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
};

void Write(FILE *stream, const QByteArray &bytes) {
  std::fputs(bytes.constData(), stream);
  std::fflush(stream);
}

void Write(FILE *stream, const QString &text) {
  Write(stream, text.toLocal8Bit());
}

QString Cell(const QJsonValue &value) {
  return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

class SeveralBoxes {
public:
  SeveralBoxes(const QList<BoxRun> &runs, const SeveralBoxesOptions &options)
      : options_(options), terminal_(!options.json && platform::StderrIsTerminal()) {
    for (const BoxRun &run : runs)
      boxes_.emplace_back(run);
  }

  int run(const QStringList &arguments) {
    for (Box &box : boxes_)
      start(box, arguments);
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
  void start(Box &box, const QStringList &arguments) {
    box.process = std::make_unique<QProcess>();
    QProcess &child = *box.process;
    child.setStandardInputFile(QProcess::nullDevice()); // nobody answers a child's questions
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [this, &box] { readLines(box); });
    QObject::connect(&child, &QProcess::readyReadStandardError, [&box] {
      box.errorTail = (box.errorTail + box.process->readAllStandardError()).right(kErrorTail);
    });
    QObject::connect(&child, &QProcess::finished, [this, &box] { ended(box); });
    // A child outlives a killed parent otherwise, still holding its port and its box.
    platform::EndWithThisProcess(child);
    const QString port =
        box.run.boxIp.isEmpty() ? box.run.port : box.run.port + QLatin1Char('=') + box.run.boxIp;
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
      Write(stdout, JsonLine(event));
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
      line = BoxCountLine(event);
    else if (kind == QLatin1String("question"))
      line = text + (event.value(QStringLiteral("answer")).toBool() ? QStringLiteral(" -> yes")
                                                                    : QStringLiteral(" -> no"));
    if (line.isEmpty())
      return;
    eraseLines();
    Write(stderr, box.run.port + QStringLiteral(": ") + line + QLatin1Char('\n'));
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
    Write(stderr,
          (linesShown_ > 0 ? QStringLiteral("\033[%1A").arg(linesShown_) : QString()) + lines);
    linesShown_ = int(boxes_.size());
    linesDrawn_ = lines;
  }

  // Takes the box lines off, so a text can be printed where they were.
  void eraseLines() {
    if (!terminal_ || linesShown_ == 0)
      return;
    Write(stderr, QStringLiteral("\033[%1A\r\033[J").arg(linesShown_));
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
    if (options_.json)
      Write(stdout, JsonLine({{QStringLiteral("event"), QStringLiteral("result")},
                              {QStringLiteral("ok"), allOk},
                              {QStringLiteral("exit_status"), status},
                              {QStringLiteral("boxes"), rows}}));
    else
      Write(stdout, Summary(rows));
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
  std::vector<Box> boxes_; // not resized after the start: the children's slots hold references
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
