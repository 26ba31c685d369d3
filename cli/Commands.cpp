#include "cli/Commands.h"

#include "cli/BoxAfterBox.h"
#include "cli/Console.h"
#include "cli/Report.h"

#include "core/ClosingLine.h"
#include "core/InputChecks.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/PortPlace.h"
#include "platform/SerialPorts.h"

#include <functional>

#include <QJsonArray>

namespace kelvaup::cli {

using core::JobResult;
using core::JobStatus;
using core::SessionFailure;
using core::SessionState;
using session::BoxJob;
using session::BoxSession;

namespace {

// Prints the failure unless the session printed it already.
int Fail(CliHost &host, const QString &text) {
  host.reportFailure(text);
  return kExitFailed;
}

// After Ctrl-C: the connection is closed, the last line says what the box holds now.
int Stopped(CliSession &cli, const QString &line) {
  cli.Disconnect();
  cli.output().failure(line);
  cli.host().closingLine(line);
  return kExitStopped;
}

// A failure before or around a job, which has no facts of its own: its kind from how the
// connection ended.
QString KindOfConnectionFailure(const CliHost &host) {
  switch (host.sessionFailure) {
  case SessionFailure::PortGone:
    return QStringLiteral("port-gone");
  case SessionFailure::AttachRefused:
  case SessionFailure::NoCa:
    return QStringLiteral("box-error");
  case SessionFailure::WrongModel:
    return QStringLiteral("wrong-model");
  case SessionFailure::None:
  case SessionFailure::AttachNoAnswer:
    // Also the waits for the banner and for the box to become ready.
    return host.sessionState == SessionState::Closed ? QString() : QStringLiteral("no-answer");
  default:
    return {};
  }
}

int Fail(CliSession &session) {
  if (session.stopped())
    return Stopped(session, i18n::FormatText(i18n::Text(i18n::Msg::StoppedNoJob),
                                             {core::HoldsText(session.session().holds())}));
  session.output().failureKind(KindOfConnectionFailure(session.host()));
  return Fail(session.host(), session.failure());
}

// The job's end: its facts for the result, the exit status, and its closing line last.
int Ended(CliSession &cli, const JobResult &result) {
  cli.Disconnect();
  cli.output().jobEnded(result.facts, result.closingLine);
  int status = kExitOk;
  if (result.status != JobStatus::Succeeded && cli.stopped()) {
    cli.output().failure(result.closingLine);
    status = kExitStopped;
  } else if (result.status != JobStatus::Succeeded) {
    status = Fail(cli.host(), result.status == JobStatus::Cancelled ? QStringLiteral("cancelled")
                                                                    : result.failure);
  }
  cli.host().closingLine(result.closingLine);
  return status;
}

int ListPorts(const CliOptions &options, const QStringList &) {
  const std::optional<QStringList> ports = platform::ListSerialPorts();
  if (!ports) {
    const QString failure = QStringLiteral("the serial ports cannot be listed");
    if (options.output->failure(failure) && !options.output->json())
      Print(Stream::Err, QStringLiteral("kelvaup-cli: ") + failure + QLatin1Char('\n'));
    return kExitFailed;
  }
  QJsonArray places;
  QStringList advice;
  for (const QString &port : *ports) {
    // The port first, so the line's first word stays the port's name; its place after it.
    const platform::PortPlace place = platform::PlaceOfPort(port);
    QStringList line{port};
    for (const QString &part : {platform::AdapterText(place), place.socket, place.adapter})
      if (!part.isEmpty())
        line << part;
    options.output->found(line.join(QStringLiteral("  ")));
    const QString costs = platform::LatencyAdvice(port, place.latencyMs);
    if (!costs.isEmpty())
      advice << costs;
    places.append(
        QJsonObject{{QStringLiteral("port"), port},
                    {QStringLiteral("description"), place.description},
                    {QStringLiteral("usb_id"), place.usbId},
                    {QStringLiteral("socket"), place.socket},
                    {QStringLiteral("adapter"), place.adapter},
                    {QStringLiteral("driver"), place.driver},
                    {QStringLiteral("latency_ms"),
                     place.latencyMs ? QJsonValue(*place.latencyMs) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("latency_advice"), costs}});
  }
  // Beside the list, not in it: stdout keeps one port a line.
  if (!options.output->json())
    for (const QString &text : advice)
      QTextStream(stderr) << "kelvaup-cli: " << text << Qt::endl;
  options.output->resultFields({{QStringLiteral("ports"), places}});
  return kExitOk;
}

// The box is left greeted and waiting before its loader upload: a half-sent loader would leave
// it in no state anyone could name.
int Detect(const CliOptions &options, const QStringList &) {
  CliSession session(options);
  session.session().Connection.stopBeforeUpload = true;
  if (!session.Connect())
    return Fail(session);
  const QString model = session.WaitForModel();
  const bool greeted = !model.isEmpty() && session.WaitForGreetingAnswer();
  session.Disconnect();
  if (!greeted)
    return Fail(session);
  session.host().message(i18n::Text(i18n::Msg::BoxWaitsBeforeUpload),
                         core::MessageKind::Information);
  session.host().found(model);
  return kExitOk;
}

// Opens the port and waits until the box is ready: the flash loader attached, or the box in
// HTTP mode. False with the session's failure set.
bool ConnectUntilReady(CliSession &cli) {
  return cli.Connect() && !cli.WaitForModel().isEmpty() && cli.WaitUntilReady();
}

// Runs the window's Ping job, so the log and the failure text are the job's own, in the
// chosen language. A box in HTTP mode has no packet link: its state is the answer.
int Ping(const CliOptions &options, const QStringList &) {
  CliSession cli(options);
  if (!ConnectUntilReady(cli))
    return Fail(cli);
  CliHost &host = cli.host();
  if (host.sessionState != SessionState::ReadyPacket) {
    host.found(host.status());
    return kExitOk;
  }
  const JobResult result = cli.session().run(BoxJob::Ping);
  const bool alive = result.status == JobStatus::Succeeded;
  // A connection that failed under the ping (its port went away) or was stopped is no answer
  // of the box.
  if (host.sessionState != SessionState::Failed && !cli.stopped())
    host.found(alive ? QStringLiteral("alive") : QStringLiteral("no answer"));
  return Ended(cli, result);
}

// A bench's box that told its MAC waits, when the parent holds it, for the parent's word: the
// parent keeps the record and knows whether the box was flashed with this image before. "go",
// or "skip" with the earlier line's image and time, tab-separated. The status of a box that
// does not run, or none.
std::optional<int> HeldBack(CliSession &cli, const CliOptions &options, const BoxOutcome &box) {
  if (!options.bench.hold || box.boxId.isEmpty())
    return std::nullopt;
  const std::optional<QByteArray> word = cli.WaitForParentLine();
  if (word && *word == "go")
    return std::nullopt;
  cli.Disconnect();
  if (!word)
    return Fail(cli);
  const QList<QByteArray> facts = word->split('\t');
  return Fail(cli.host(), i18n::FormatText(i18n::Text(i18n::Msg::SkippedFlashedBefore),
                                           {box.boxId, QString::fromUtf8(facts.value(1)),
                                            QString::fromUtf8(facts.value(2))}));
}

// Connects, waits until the box is ready and runs one job on file (the image or the backup's
// target) when the box offers it; the status is 0 only when the job reports success. On a
// bench, box n's backup goes to the target's pattern made out for it.
BoxOutcome RunJobOnce(const CliOptions &options, BoxJob job, const std::optional<QString> &file,
                      int n) {
  const auto fileFor = [&](const QString &boxId) -> std::optional<QString> {
    if (!file || !options.bench.on || job != BoxJob::Backup)
      return file;
    return BoxTarget(*file, options.port, n, boxId);
  };
  BoxOutcome box;
  CliSession cli(options);
  BoxSession &session = cli.session();
  session.intendJob(job, fileFor({}));
  const bool ready = ConnectUntilReady(cli);
  box.model = session.Connection.BoxType;
  box.boxSeen = !box.model.isEmpty();
  box.boxId = session.announcedMac();
  // Before the job: a reader that keeps a record can name a box flashed before at once.
  if (!box.boxId.isEmpty())
    cli.output().event(QStringLiteral("box-id"), {{QStringLiteral("box_id"), box.boxId}});
  box.file = fileFor(box.boxId).value_or(QString());
  if (!ready) {
    const int failed = Fail(cli);
    box.status = session.inputRefused() ? kExitUsage : failed;
  } else if (!session.offers(job)) {
    box.status = Fail(
        cli.host(),
        QStringLiteral("this command is not offered for a %1").arg(session.Connection.BoxType));
  } else if (const std::optional<QString> problem =
                 job == BoxJob::Backup && options.bench.on
                     ? core::BackupTargetProblem(box.file, options.bench.force)
                     : std::nullopt) {
    // Never over an earlier box's backup.
    cli.Disconnect();
    box.status = Fail(cli.host(), *problem);
  } else if (const std::optional<int> status = HeldBack(cli, options, box)) {
    box.status = *status;
  } else {
    box.result = session.run(job, fileFor(box.boxId));
    box.status = Ended(cli, *box.result);
  }
  box.failure = cli.output().lastFailure();
  return box;
}

int RunJob(const CliOptions &options, BoxJob job, const char *command,
           const std::optional<QString> &file = {}) {
  if (options.bench.box == 0)
    return RunJobOnce(options, job, file, 1).status;
  return RunBenchBox(options, QString::fromLatin1(command),
                     [&](const CliOptions &each, int n) { return RunJobOnce(each, job, file, n); });
}

int Flash(const CliOptions &options, const QStringList &arguments) {
  return RunJob(options, BoxJob::Flash, "flash", arguments[0]);
}

int Verify(const CliOptions &options, const QStringList &arguments) {
  return RunJob(options, BoxJob::Verify, "verify", arguments[0]);
}

int Backup(const CliOptions &options, const QStringList &arguments) {
  return RunJob(options, BoxJob::Backup, "backup", arguments[0]);
}

int Erase(const CliOptions &options, const QStringList &) {
  return RunJob(options, BoxJob::Erase, "erase");
}

int RestoreSecondStage(const CliOptions &options, const QStringList &) {
  return RunJob(options, BoxJob::SecondStage, "restore-2nd-stage");
}

} // namespace

std::optional<QString> InputProblem(const Command &command, const QStringList &arguments,
                                    bool force) {
  if (command.run == Flash || command.run == Verify)
    if (auto problem = core::ImageProblem(arguments[0]))
      return problem;
  if (command.run == Backup)
    if (auto problem = core::BackupTargetProblem(arguments[0], force))
      return problem;
  if (command.needsPort)
    return core::SuppliedDataProblem();
  return std::nullopt;
}

const std::vector<Command> &Commands() {
  static const std::vector<Command> commands{
      {"ports", "",
       "list the serial ports, each with its adapter and place where the system tells them", 0,
       false, nullptr, ListPorts},
      {"detect", "",
       "connect, print the model code when the box is switched on, disconnect (the box then "
       "waits before its loader upload)",
       0, true, nullptr, Detect},
      {"ping", "", "connect, upload the loader, attach and check that the box answers", 0, true,
       nullptr, Ping},
      {"flash", "IMAGE", "flash IMAGE into the box (--only-changed: only the sectors that differ)",
       1, true, nullptr, Flash},
      {"verify", "IMAGE",
       "compare the box's flash with IMAGE, nothing written: exit 0 when it holds IMAGE, 1 when "
       "it differs (NOR models)",
       1, true, nullptr, Verify},
      {"backup", "FILE", "save the box's image area into FILE (NOR models)", 1, true, nullptr,
       Backup},
      {"erase", "", "erase the whole image area, the boot monitor stays (NOR models)", 0, true,
       "asks before it erases the box", Erase},
      {"restore-2nd-stage", "", "restore the second-stage boot loader (KV42)", 0, true,
       "asks before it rewrites the second-stage boot loader", RestoreSecondStage},
      {"report", "",
       "the boxes done and failed per bench, port and model, the failures by kind and the boxes "
       "per hour, from --record (a CSV file or a database address), with --since from then on",
       0, false, nullptr, RunReport},
  };
  return commands;
}

} // namespace kelvaup::cli
