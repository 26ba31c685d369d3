#include "cli/SeveralBoxes.h"

#include "cli/BoxAfterBox.h"
#include "cli/CliHost.h"
#include "cli/CliOutput.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/TerminalLine.h"
#include "core/Timeouts.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/Interrupt.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <optional>

namespace kelvaup::cli {

namespace {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using station::PortState;
using station::PortView;

// The box lines are redrawn in place only where the cursor can move up to them; a console
// without escape codes gets the plain lines.
bool Redrawable(const ConsoleMode &console) {
  return console.console && console.escapeCodes;
}

QString Cell(const QJsonValue &value) {
  return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

QString Field(const QJsonObject &event, const char *name) {
  return event.value(QLatin1String(name)).toString();
}

// What a front end shows of a port besides the engine's view.
struct Row {
  QString status;
  Rate rate;
  // Speed of the box's largest transfer (a packet flash's loader upload is timed too, its copy
  // not), the last reported for it.
  std::optional<qint64> speed;
  qint64 speedTotal = 0;
  QElapsedTimer started;
  qint64 seconds = 0;
  QString waitTold; // why the port waits for a claim, as told last
};

class TerminalBench final : public station::BenchListener {
public:
  TerminalBench(const station::BenchRun &run, station::RecordStore *record,
                const BenchFrontOptions &options)
      : options_(options), terminal_(!options.json && Redrawable(TheConsole().mode(Stream::Err))),
        output_(options.json), engine_(run, record, *this), rows_(run.ports.size()) {}

  int run() {
    platform::InterruptWatch watch;
    QObject::connect(&watch, &platform::InterruptWatch::interrupted, &watch,
                     [this] { interrupted(); });
    for (Row &row : rows_)
      row.started.start();
    // The job file's name first, so the operator sees which job the bench runs.
    if (const QString &name = engine_.run().job.name; !name.isEmpty() && !options_.json)
      say(-1, FormatText(Text(Msg::BenchJobName), {name}));
    QEventLoop loop;
    loop_ = &loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [this] { draw(); });
    tick.start(int(core::kBoxLinesRedraw.count()));
    engine_.start();
    if (!finished_)
      loop.exec();
    loop_ = nullptr;
    draw();
    return finish();
  }

private:
  // The first Ctrl-C stops every box at its next safe point, the second ends every child now.
  void interrupted() {
    if (engine_.stopAsked()) {
      engine_.stopNow();
      return;
    }
    say(-1, Text(Msg::BenchStopping));
    engine_.stop();
  }

  void childEvent(int port, const QJsonObject &event) override {
    Row &row = rows_[size_t(port)];
    const QString kind = Field(event, "event");
    if (kind == QLatin1String("status"))
      row.status = Field(event, "text");
    else if (kind == QLatin1String("progress"))
      takeProgress(row, event);
    if (options_.json) {
      TheConsole().writeBytes(Stream::Out, JsonLine(event));
      return;
    }
    // Plain output: what a single box prints, each line naming its port. On a terminal the
    // status and progress are the port's line instead, and the log only with --verbose.
    const QString text = Field(event, "text");
    if (kind == QLatin1String("log") && (!terminal_ || options_.verbose))
      say(port, text);
    else if (kind == QLatin1String("status") && !terminal_)
      say(port, QStringLiteral("status: ") + text);
    else if (kind == QLatin1String("message"))
      say(port, Field(event, "kind") + QStringLiteral(": ") + text);
    else if (kind == QLatin1String("question"))
      say(port, text + (event.value(QStringLiteral("answer")).toBool() ? QStringLiteral(" -> yes")
                                                                       : QStringLiteral(" -> no")));
  }

  void portChanged(int port) override {
    const PortView &view = engine_.ports()[size_t(port)];
    Row &row = rows_[size_t(port)];
    if (view.state == PortState::Done || view.state == PortState::Stopped ||
        view.state == PortState::CannotServe)
      row.seconds = row.started.elapsed() / 1000;
    // Told once each time it starts to wait, or waits for another reason; not at every try.
    if (view.state != PortState::WaitingForClaim)
      row.waitTold.clear();
    else if (view.reason != row.waitTold)
      warn(port, row.waitTold = view.reason);
  }

  void waitingForBox(int port, int n, bool again) override {
    rows_[size_t(port)].rate = {};
    const QString text =
        again ? FormatText(Text(Msg::SwitchSameBoxAgain), {n}) : Text(Msg::NextBoxPlease);
    if (options_.json)
      TheConsole().writeBytes(Stream::Out,
                              JsonLine({{QStringLiteral("event"), QStringLiteral("next-box")},
                                        {QStringLiteral("port"), portName(port)},
                                        {QStringLiteral("n"), n},
                                        {QStringLiteral("text"), text}}));
    else
      say(port, text);
  }

  void boxEnded(int port, const QJsonObject &box, bool notNeeded) override {
    if (options_.json) {
      TheConsole().writeBytes(Stream::Out, JsonLine(box));
      return;
    }
    say(port, notNeeded ? FormatText(Text(Msg::CopyNotNeeded),
                                     {Field(box, "model"), box.value(QStringLiteral("n")).toInt(),
                                      Field(box, "text")})
                        : BoxCountLine(box));
    if (box.contains(QStringLiteral("copies_done")))
      say(port, CopiesLine(box));
    if (box.contains(QStringLiteral("order_count")))
      say(port, Field(box, "order_count"));
  }

  void flashedBefore(int port, const station::BoxRecordLine &earlier) override {
    const QString when = earlier.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const PortView &view = engine_.ports()[size_t(port)];
    if (options_.json)
      TheConsole().writeBytes(
          Stream::Out, JsonLine({{QStringLiteral("event"), QStringLiteral("flashed-before")},
                                 {QStringLiteral("port"), portName(port)},
                                 {QStringLiteral("box_id"), view.boxId},
                                 {QStringLiteral("time"), earlier.time.toString(Qt::ISODate)},
                                 {QStringLiteral("image"), earlier.image}}));
    else
      say(port, view.boxId + QStringLiteral("  ") +
                    FormatText(Text(Msg::StationFlashedBefore), {when, earlier.image}));
  }

  bool flashAgain(int port, const station::BoxRecordLine &earlier) override {
    eraseLines();
    CliHost host(output_, false);
    return host.askYesNo(
        core::Question::FlashAgain,
        FormatText(Text(Msg::FlashedBefore), {engine_.ports()[size_t(port)].boxId, earlier.image,
                                              earlier.time.toString(Qt::ISODate)}),
        core::MessageKind::Warning);
  }

  void recordProblem(const QString &text) override { warn(-1, text); }

  // A warning of the bench's own (port -1) or of one port's.
  void warn(int port, const QString &text) {
    if (!options_.json) {
      say(port, port < 0 ? QStringLiteral("kelvaup-cli: ") + text : text);
      return;
    }
    QJsonObject event{{QStringLiteral("event"), QStringLiteral("message")},
                      {QStringLiteral("kind"), QStringLiteral("warning")},
                      {QStringLiteral("text"), text}};
    if (port >= 0)
      event.insert(QStringLiteral("port"), portName(port));
    TheConsole().writeBytes(Stream::Out, JsonLine(event));
  }

  void finished() override {
    finished_ = true;
    if (loop_)
      loop_->quit();
  }

  QString portName(int port) const { return engine_.ports()[size_t(port)].given.port; }
  bool verify() const { return engine_.run().job.command == QLatin1String("verify"); }

  // "PORT: 2 done, 0 failed"; a comparison counts the boxes that hold the image and differ.
  QString countText(int port) const {
    const PortView &view = engine_.ports()[size_t(port)];
    const QString name = QFileInfo(view.given.port).fileName();
    return verify() ? FormatText(Text(Msg::PortVerifyCount),
                                 {name, view.done, view.differs, view.failed})
                    : FormatText(Text(Msg::PortCount), {name, view.done, view.failed});
  }

  static void takeProgress(Row &row, const QJsonObject &event) {
    const auto optional = [&](const char *name) -> std::optional<qint64> {
      const QJsonValue v = event.value(QLatin1String(name));
      return v.isDouble() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
    };
    row.rate = Rate{event.value(QStringLiteral("done")).toInteger(),
                    event.value(QStringLiteral("total")).toInteger(), optional("bytes_per_second"),
                    optional("seconds_left")};
    if (row.rate.perSecond && row.rate.total >= row.speedTotal) {
      row.speed = row.rate.perSecond;
      row.speedTotal = row.rate.total;
    }
  }

  // A line on stderr, naming its port (-1: the bench's own); the port lines are drawn again
  // below it.
  void say(int port, const QString &text) {
    eraseLines();
    Print(Stream::Err, (port < 0 ? QString() : portName(port) + QStringLiteral(": ")) + text +
                           QLatin1Char('\n'));
    draw();
  }

  // The port's result: its counts, and as failure its own.
  QJsonObject portResult(int port) const {
    const PortView &view = engine_.ports()[size_t(port)];
    const Row &row = rows_[size_t(port)];
    const bool cannot = view.state == PortState::CannotServe;
    const bool ok = !cannot && view.failed == 0 && view.stopped == 0 && view.differs == 0;
    const QJsonObject last = view.lastBox.value_or(QJsonObject());
    QJsonObject result{
        {QStringLiteral("event"), QStringLiteral("result")},
        {QStringLiteral("port"), view.given.port},
        {QStringLiteral("model"), view.model},
        {QStringLiteral("seconds"), row.seconds},
        {QStringLiteral("bytes_per_second"), row.speed ? QJsonValue(*row.speed) : QJsonValue()},
        {QStringLiteral("ok"), ok},
        {QStringLiteral("exit_status"), ok ? kExitOk
                                        : view.stopped > 0 && view.failed == 0 && !cannot
                                            ? kExitStopped
                                            : kExitFailed},
        {QStringLiteral("done"), view.done},
        {QStringLiteral("failed"), view.failed}};
    if (verify())
      result.insert(QStringLiteral("differs"), view.differs);
    if (ok)
      return result;
    // One box: its own words; more: the count.
    const bool oneBox = view.done + view.failed + view.differs + view.stopped == 1;
    result.insert(QStringLiteral("text"), cannot   ? view.reason
                                          : oneBox ? Field(last, "text")
                                                   : countText(port));
    for (const char *field : {"message", "failure_kind", "closing_line"})
      if (last.contains(QLatin1String(field)) && !cannot)
        result.insert(QLatin1String(field), last.value(QLatin1String(field)));
    return result;
  }

  // One line per port, in the order of the ports, redrawn in place on a terminal.
  QString portLine(int port) const {
    const PortView &view = engine_.ports()[size_t(port)];
    const Row &row = rows_[size_t(port)];
    QString line = view.given.port + QStringLiteral("  ") + view.model + QStringLiteral("  ");
    if (view.state == PortState::CannotServe)
      line += QStringLiteral("FAILED: ") + view.reason;
    else if (view.state == PortState::Done || view.state == PortState::Stopped)
      line += view.failed != 0 || view.stopped != 0 ? QStringLiteral("FAILED: ") + view.closingLine
              : view.differs != 0                   ? QStringLiteral("differs: ") + countText(port)
                                  : QStringLiteral("done in %1").arg(Duration(row.seconds));
    else
      line += row.status + ProgressText(row.rate);
    return line.left(TerminalColumns() - 1);
  }

  void draw() {
    if (!terminal_)
      return;
    QString lines;
    for (int port = 0; port < int(rows_.size()); ++port)
      lines += QStringLiteral("\r\033[K") + portLine(port) + QLatin1Char('\n');
    if (linesShown_ > 0 && lines == linesDrawn_)
      return;
    Print(Stream::Err,
          (linesShown_ > 0 ? QStringLiteral("\033[%1A").arg(linesShown_) : QString()) + lines);
    linesShown_ = int(rows_.size());
    linesDrawn_ = lines;
  }

  // Takes the port lines off, so a text can be printed where they were.
  void eraseLines() {
    if (!terminal_ || linesShown_ == 0)
      return;
    Print(Stream::Err, QStringLiteral("\033[%1A\r\033[J").arg(linesShown_));
    linesShown_ = 0;
  }

  int finish() {
    bool allOk = true;
    int done = 0, failed = 0, differs = 0;
    QJsonArray rows;
    for (int port = 0; port < int(rows_.size()); ++port) {
      QJsonObject result = portResult(port);
      if (options_.json)
        TheConsole().writeBytes(Stream::Out, JsonLine(result));
      allOk = allOk && result.value(QStringLiteral("ok")).toBool();
      done += result.value(QStringLiteral("done")).toInt();
      failed += result.value(QStringLiteral("failed")).toInt();
      differs += result.value(QStringLiteral("differs")).toInt();
      result.remove(QStringLiteral("event"));
      rows.append(result);
      if (!options_.json && !terminal_)
        say(-1, countText(port));
    }
    const bool stopped = engine_.stopAsked();
    const int status = stopped ? kExitStopped : allOk ? kExitOk : kExitFailed;
    QJsonObject overall{{QStringLiteral("event"), QStringLiteral("result")},
                        {QStringLiteral("ok"), status == kExitOk},
                        {QStringLiteral("exit_status"), status},
                        {QStringLiteral("done"), done},
                        {QStringLiteral("failed"), failed},
                        {QStringLiteral("boxes"), rows}};
    if (verify())
      overall.insert(QStringLiteral("differs"), differs);
    if (stopped)
      overall.insert(QStringLiteral("failure_kind"), QStringLiteral("user-stopped"));
    if (const int copies = engine_.run().options.copies; copies > 0) {
      overall.insert(QStringLiteral("copies_done"), engine_.copiesDone());
      overall.insert(QStringLiteral("copies_left"), std::max(copies - engine_.copiesDone(), 0));
    }
    if (options_.json)
      TheConsole().writeBytes(Stream::Out, JsonLine(overall));
    else
      Print(Stream::Out, Summary(rows));
    return status;
  }

  // The table on stdout: port, model, result, time, bytes/s, and why a port failed.
  static QString Summary(const QJsonArray &rows) {
    QList<QStringList> table{{QStringLiteral("PORT"), QStringLiteral("MODEL"),
                              QStringLiteral("RESULT"), QStringLiteral("TIME"),
                              QStringLiteral("BYTES/S"), QString()}};
    for (const QJsonValue &value : rows) {
      const QJsonObject row = value.toObject();
      const bool ok = row.value(QStringLiteral("ok")).toBool();
      // Boxes that only differ from the image: the bench did not fail.
      const bool differs = !ok && row.value(QStringLiteral("exit_status")).toInt() == kExitFailed &&
                           row.value(QStringLiteral("failed")).toInt() == 0 &&
                           row.value(QStringLiteral("differs")).toInt() > 0;
      table << QStringList{Field(row, "port"),
                           Field(row, "model"),
                           ok        ? QStringLiteral("ok")
                           : differs ? QStringLiteral("differs")
                                     : QStringLiteral("FAILED"),
                           Duration(row.value(QStringLiteral("seconds")).toInteger()),
                           Cell(row.value(QStringLiteral("bytes_per_second"))),
                           ok ? QString() : Field(row, "text")};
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

  const BenchFrontOptions options_;
  const bool terminal_;
  CliOutput output_;
  station::BenchEngine engine_;
  std::vector<Row> rows_;
  QEventLoop *loop_ = nullptr;
  bool finished_ = false;
  // How many box lines stand directly above the cursor, 0 when there are none.
  int linesShown_ = 0;
  QString linesDrawn_;
};

} // namespace

int RunBench(const station::BenchRun &run, station::RecordStore *record,
             const BenchFrontOptions &options) {
  TerminalBench bench(run, record, options);
  return bench.run();
}

} // namespace kelvaup::cli
