// kelvaup-cli: the window's connection and jobs from a terminal, for scripts and production
// lines. Log and status on stderr, results on stdout, the exit status tells the outcome.

#include "Commands.h"

#include "Globals.h"
#include "NetworkAddressing.h"
#include "SerialPorts.h"
#include "Timeouts.h"
#include "mylocales.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <stdexcept>

namespace {

QString CommandList() {
  QString text = QStringLiteral("Commands:\n");
  for (const Command &c : Commands())
    text += QStringLiteral("  %1 %2\n      %3\n")
                .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.arguments),
                     QString::fromLatin1(c.description));
  return text;
}

int Usage(const QString &problem) {
  QTextStream(stderr) << "kelvaup-cli: " << problem << "\n(see kelvaup-cli --help)" << Qt::endl;
  return kExitUsage;
}

// Without --port: the one serial port there is, or none (the user was shown the choice).
std::optional<QString> OnlyPort() {
  const QStringList ports = ListSerialPorts().value_or(QStringList());
  if (ports.size() == 1) {
    QTextStream(stderr) << "kelvaup-cli: using the only serial port, " << ports[0] << Qt::endl;
    return ports[0];
  }
  QTextStream err(stderr);
  err << "kelvaup-cli: --port is needed; ";
  if (ports.isEmpty())
    err << "no serial port was found" << Qt::endl;
  else
    err << "the serial ports are:\n  " << ports.join(QStringLiteral("\n  ")) << Qt::endl;
  return std::nullopt;
}

int LanguageFromCode(const QString &code) {
  for (int i = 0; i < kLanguageCount; ++i)
    if (Locales[size_t(i)][0] == code.toUpper())
      return i;
  return -1;
}

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kelvaup-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KELVAUP_VERSION));
  InitLocales();

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Flashes and recovers Kelvabox set-top boxes.\n\n") + CommandList());
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption port({"p", "port"}, "Serial port the box is wired to.", "PATH");
  const QCommandLineOption network("network",
                                   "Use the network too (\"Use Network\"); needs --pc-ip.");
  const QCommandLineOption pcIp("pc-ip", "This PC's address on the box's network (one of its own).",
                                "ADDR");
  const QCommandLineOption boxIp(
      "box-ip",
      "The box's address, also given to the loader (default: derived from the PC's address).",
      "ADDR");
  const QCommandLineOption lang("lang", "Language: ENG GER NOR TUR SPA POR.", "CODE", "ENG");
  const QCommandLineOption verbose(
      "verbose", "Show the log, with level 0-4 (4: every packet); on a terminal only with this.",
      "N", "0");
  const QCommandLineOption switchOn("switch-on-timeout",
                                    "Seconds to wait for the box to be switched on.", "SECONDS",
                                    QString::number(kSwitchOnWait.count()));
  const QCommandLineOption yes("yes", "Answer every question of a job with Yes.");
  const QCommandLineOption no("no", "Answer every question of a job with No.");
  const QCommandLineOption eraseRest("erase-rest",
                                     "Erase the rest of the flash after a NOR image with its JFFS2 "
                                     "partition at the usual place: yes or no.",
                                     "yes|no", "no");
  const QCommandLineOption recover(
      "recover-bad-sectors", "Have the loader recover bad sectors (the Extras menu's option).");
  parser.addOptions(
      {port, network, pcIp, boxIp, lang, verbose, switchOn, yes, no, eraseRest, recover});
  parser.addPositionalArgument("command", "What to do (see Commands).");
  parser.process(app);

  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty())
    return Usage(QStringLiteral("no command given"));
  const auto command = std::find_if(Commands().begin(), Commands().end(), [&](const Command &c) {
    return positional[0] == QLatin1String(c.name);
  });
  if (command == Commands().end())
    return Usage(QStringLiteral("unknown command '%1'").arg(positional[0]));
  if (positional.size() - 1 != command->argumentCount)
    return Usage(
        QStringLiteral("'%1' takes %2")
            .arg(positional[0], command->arguments[0] ? command->arguments : "no arguments"));

  const int language = LanguageFromCode(parser.value(lang));
  if (language < 0)
    return Usage(QStringLiteral("unknown language '%1'").arg(parser.value(lang)));
  LanguageIndex = static_cast<uint8_t>(language);
  bool ok = false;
  DebugLevel = parser.value(verbose).toInt(&ok);
  if (!ok || DebugLevel < 0 || DebugLevel > 4)
    return Usage(QStringLiteral("--verbose takes 0 to 4"));

  CliOptions options;
  options.port = parser.value(port);
  options.verbose = parser.isSet(verbose);
  if (parser.isSet(yes) && parser.isSet(no))
    return Usage(QStringLiteral("--yes and --no exclude each other"));
  options.answers = parser.isSet(yes)  ? CliHost::Answer::Yes
                    : parser.isSet(no) ? CliHost::Answer::No
                                       : CliHost::Answer::Ask;
  const QString rest = parser.value(eraseRest);
  if (rest != QLatin1String("yes") && rest != QLatin1String("no"))
    return Usage(QStringLiteral("--erase-rest takes yes or no"));
  options.eraseRest = rest == QLatin1String("yes");
  RecoverBadSectors = parser.isSet(recover) ? 1 : 0;
  options.switchOnTimeoutS = parser.value(switchOn).toInt(&ok);
  if (!ok || options.switchOnTimeoutS <= 0)
    return Usage(QStringLiteral("--switch-on-timeout takes a number of seconds"));
  // As in the window, the box address is also what config-block loaders are given, networked
  // or not: by default derived from this PC's (first) address.
  options.network = parser.isSet(network);
  const QStringList localAddresses = ListLocalAddresses();
  options.pcIp = parser.isSet(pcIp) ? parser.value(pcIp) : localAddresses.value(0);
  if (options.network && !localAddresses.contains(options.pcIp))
    return Usage(QStringLiteral("--pc-ip must be one of this PC's addresses: %1")
                     .arg(localAddresses.join(QStringLiteral(", "))));
  try {
    options.boxIp = parser.isSet(boxIp)      ? parser.value(boxIp)
                    : options.pcIp.isEmpty() ? QString()
                                             : DeriveBoxAddress(options.pcIp);
  } catch (const std::invalid_argument &e) {
    return Usage(QString::fromStdString(e.what()));
  }
  if (command->needsPort && options.port.isEmpty()) {
    const std::optional<QString> only = OnlyPort();
    if (!only)
      return kExitUsage;
    options.port = *only;
  }
  return command->run(options, positional.mid(1));
}
