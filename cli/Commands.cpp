#include "Commands.h"

#include "SerialPorts.h"
#include "kvtest.h"

#include <QTextStream>

namespace {

QTextStream &Out() {
  static QTextStream out(stdout);
  return out;
}

int Fail(const QString &text) {
  QTextStream(stderr) << "kelvaup-cli: " << text << Qt::endl;
  return kExitFailed;
}

int ListPorts(const CliOptions &, const QStringList &) {
  const std::optional<QStringList> ports = ListSerialPorts();
  if (!ports)
    return Fail(QStringLiteral("the serial ports cannot be listed"));
  for (const QString &port : *ports)
    Out() << port << Qt::endl;
  return kExitOk;
}

int Detect(const CliOptions &options, const QStringList &) {
  CliSession session(options);
  if (!session.Connect())
    return Fail(session.failure());
  const QString model = session.WaitForModel();
  session.Disconnect();
  if (model.isEmpty())
    return Fail(session.failure());
  Out() << model << Qt::endl;
  return kExitOk;
}

int Ping(const CliOptions &options, const QStringList &) {
  CliSession session(options);
  if (!session.Connect())
    return Fail(session.failure());
  if (session.WaitForModel().isEmpty() || !session.WaitUntilReady())
    return Fail(session.failure());
  if (session.connection().ConsoleState == TBoxConnection::HttpReady) {
    Out() << session.host().status() << Qt::endl;
    return kExitOk;
  }
  const CommandResult nop = RunSendNop(BoxLink, session.host());
  Out() << (nop.ok ? "alive" : "no answer") << Qt::endl;
  return nop.ok ? kExitOk : Fail(QStringLiteral("Ping result: NOT OK!!!"));
}

} // namespace

const std::vector<Command> &Commands() {
  static const std::vector<Command> commands{
      {"ports", "", "list the serial ports", 0, false, ListPorts},
      {"detect", "", "connect, print the model code when the box is switched on, disconnect", 0, true, Detect},
      {"ping", "", "connect, upload the loader, attach and check that the box answers", 0, true, Ping},
  };
  return commands;
}
