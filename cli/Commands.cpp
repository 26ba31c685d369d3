#include "cli/Commands.h"

#include "i18n/Messages.h"
#include "platform/SerialPorts.h"

#include <functional>

#include <QTextStream>

namespace kelvaup::cli {

using core::JobResult;
using core::JobStatus;
using core::SessionState;
using session::BoxJob;
using session::BoxSession;

namespace {

// Prints the failure unless the session printed it already.
int Fail(CliHost &host, const QString &text) {
  host.reportFailure(text);
  return kExitFailed;
}

int Fail(CliSession &session) {
  return Fail(session.host(), session.failure());
}

int ListPorts(const CliOptions &options, const QStringList &) {
  const std::optional<QStringList> ports = platform::ListSerialPorts();
  if (!ports) {
    const QString failure = QStringLiteral("the serial ports cannot be listed");
    if (options.output->failure(failure) && !options.output->json())
      QTextStream(stderr) << "kelvaup-cli: " << failure << Qt::endl;
    return kExitFailed;
  }
  for (const QString &port : *ports)
    options.output->found(port);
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
  session.Disconnect();
  if (model.isEmpty())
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
  // A connection that failed under the ping (its port went away) is no answer of the box.
  if (host.sessionState == SessionState::Failed)
    return Fail(host, result.failure);
  host.found(alive ? QStringLiteral("alive") : QStringLiteral("no answer"));
  return alive ? kExitOk : Fail(host, result.failure);
}

// Connects, waits until the box is ready and runs one job on file (the image or the backup's
// target) when the box offers it; exit status 0 only when the job reports success.
int RunJob(const CliOptions &options, BoxJob job, const std::optional<QString> &file = {}) {
  CliSession cli(options);
  if (!ConnectUntilReady(cli))
    return Fail(cli);
  BoxSession &session = cli.session();
  if (!session.offers(job))
    return Fail(
        cli.host(),
        QStringLiteral("this command is not offered for a %1").arg(session.Connection.BoxType));
  const JobResult result = session.run(job, file);
  if (result.status == JobStatus::Succeeded)
    return kExitOk;
  return Fail(cli.host(),
              result.status == JobStatus::Cancelled ? QStringLiteral("cancelled") : result.failure);
}

int Flash(const CliOptions &options, const QStringList &arguments) {
  return RunJob(options, BoxJob::Flash, arguments[0]);
}

int Backup(const CliOptions &options, const QStringList &arguments) {
  return RunJob(options, BoxJob::Backup, arguments[0]);
}

int Erase(const CliOptions &options, const QStringList &) {
  return RunJob(options, BoxJob::Erase);
}

int RestoreSecondStage(const CliOptions &options, const QStringList &) {
  return RunJob(options, BoxJob::SecondStage);
}

} // namespace

const std::vector<Command> &Commands() {
  static const std::vector<Command> commands{
      {"ports", "", "list the serial ports", 0, false, false, ListPorts},
      {"detect", "",
       "connect, print the model code when the box is switched on, disconnect (the box then "
       "waits before its loader upload)",
       0, true, false, Detect},
      {"ping", "", "connect, upload the loader, attach and check that the box answers", 0, true,
       false, Ping},
      {"flash", "IMAGE", "flash IMAGE into the box", 1, true, false, Flash},
      {"backup", "FILE", "save the box's image area into FILE (NOR models)", 1, true, false,
       Backup},
      {"erase", "", "erase the whole image area, the boot monitor stays (NOR models)", 0, true,
       true, Erase},
      {"restore-2nd-stage", "", "restore the second-stage boot loader (KV42)", 0, true, true,
       RestoreSecondStage},
  };
  return commands;
}

} // namespace kelvaup::cli
