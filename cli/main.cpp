// kelvaup-cli: the window's connection and jobs from a terminal, for scripts and production
// lines. Log and status on stderr, results on stdout, the exit status tells the outcome; with
// --json, events on stdout. With several --port options, and box after box, every box runs in a
// child of its own (the bench engine, station/BenchEngine; its terminal front end SeveralBoxes).

#include "cli/BoxAfterBox.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/JobArguments.h"
#include "cli/Report.h"
#include "cli/SeveralBoxes.h"
#include "core/InputChecks.h"
#include "core/Ipv4Address.h"
#include "fleet/Database.h"

#include "core/Timeouts.h"
#include "i18n/mylocales.h"
#include "platform/NetworkAddressing.h"
#include "platform/SerialPorts.h"
#include "session/BoxModels.h"
#include "station/RecordStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace kelvaup::cli {

using core::DottedIpv4;
using core::ReadIpv4Address;
using core::UnusableBoxAddress;
using i18n::kLanguageCount;
using i18n::Locales;
using platform::ListSerialPorts;

namespace {

QString CommandList() {
  QString text = QStringLiteral("Commands:\n");
  for (const Command &c : Commands()) {
    text += QStringLiteral("  %1 %2\n      %3\n")
                .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.arguments),
                     QString::fromLatin1(c.description));
    if (c.asks)
      text += QStringLiteral("      %1 (--yes or --no answers)\n").arg(QString::fromLatin1(c.asks));
  }
  return text;
}

// helpHelps: the mistake is in the command line's form; a file's problem says what to do itself.
int Usage(CliOutput &output, const QString &problem, bool helpHelps = true) {
  Print(Stream::Err,
        QStringLiteral("kelvaup-cli: ") + problem +
            (helpHelps ? QStringLiteral("\n(see kelvaup-cli --help)\n") : QStringLiteral("\n")));
  output.failure(problem);
  return output.finish(kExitUsage);
}

// "PATH" or "PATH=BOXADDR": the port and the box's own address, if given.
struct PortSpec {
  QString path;
  // Empty when only the path was given.
  QString boxIp;
};

// Throws std::invalid_argument when the part after '=' is not a usable address; main() turns that
// into a usage error.
PortSpec ReadPortSpec(const QString &text) {
  const qsizetype split = text.lastIndexOf(QLatin1Char('='));
  if (split < 0)
    return {text, {}};
  const QString address = text.mid(split + 1);
  const std::optional<uint32_t> value = ReadIpv4Address(address);
  if (!value)
    throw std::invalid_argument(UnusableBoxAddress(address).toStdString());
  // Written back from its number, so that equal addresses are equal texts when SeveralPortsProblem
  // looks for duplicates.
  return {text.left(split), DottedIpv4(*value)};
}

// The options as given, for a child that runs one of several ports; without the ports and
// --json, which the parent adds per child.
QStringList ChildArguments(const QCommandLineParser &parser,
                           const std::vector<QCommandLineOption> &options) {
  QStringList arguments;
  for (const QCommandLineOption &option : options) {
    // An option left out is left out for the child too, which then falls back on the same
    // defaults.
    if (!parser.isSet(option))
      continue;
    // The last name is the long one where an option has a short form as well, as in {"p", "port"}.
    const QString name = QStringLiteral("--") + option.names().constLast();
    // An option without a value name is a plain switch.
    if (option.valueName().isEmpty())
      arguments << name;
    else
      for (const QString &value : parser.values(option))
        arguments << name + QLatin1Char('=') + value;
  }
  return arguments;
}

// Why several ports cannot run as given, or nothing.
QString SeveralPortsProblem(const QList<PortSpec> &ports, const Command &command, bool networked,
                            bool boxIpGiven, const QString &target) {
  QSet<QString> paths, addresses;
  for (const PortSpec &port : ports) {
    if (paths.contains(port.path))
      return QStringLiteral("the port %1 is given twice").arg(port.path);
    paths.insert(port.path);
    if (networked && port.boxIp.isEmpty())
      return QStringLiteral("with --network every box needs its own address: --port %1=BOXADDR")
          .arg(port.path);
    if (!port.boxIp.isEmpty() && addresses.contains(port.boxIp))
      return QStringLiteral("the box address %1 is given twice").arg(port.boxIp);
    addresses.insert(port.boxIp);
  }
  if (boxIpGiven)
    return QStringLiteral("with several ports give each box its address as --port PATH=BOXADDR");
  if (!command.needsPort)
    return QStringLiteral("'%1' takes no port").arg(QString::fromLatin1(command.name));
  // The children save at the same time: one name for all would leave one backup, or none. Only
  // the port tells them apart for sure ({n} counts on each port, {id} may be missing).
  if (QLatin1String(command.name) != QLatin1String("backup"))
    return {};
  if (!target.contains(QStringLiteral("{port}")))
    return QStringLiteral("with several ports every box needs a backup file of its own: put "
                          "{port} into %1")
        .arg(target);
  QHash<QString, QString> byName; // {port}'s name: the port's last path part
  for (const PortSpec &port : ports) {
    const QString name = BoxTarget(QStringLiteral("{port}"), port.path, 1, {});
    if (byName.contains(name))
      return QStringLiteral("the ports %1 and %2 both end in %3: {port} would give their boxes "
                            "one backup file")
          .arg(byName.value(name), port.path, name);
    byName.insert(name, port.path);
  }
  return {};
}

// Box after box: the options read into bench, or why they cannot serve.
std::optional<QString> BenchProblem(const QCommandLineParser &parser,
                                    const QCommandLineOption &repeat,
                                    const QCommandLineOption &copies,
                                    const QCommandLineOption &record, const Command &command,
                                    const QStringList &positional, CliOptions::Bench &bench) {
  bench.on = parser.isSet(repeat) || parser.isSet(copies) || parser.isSet(record);
  if (!bench.on)
    return std::nullopt;
  if (!command.needsPort || command.run == nullptr ||
      QLatin1String(command.name) == QLatin1String("detect") ||
      QLatin1String(command.name) == QLatin1String("ping"))
    return QStringLiteral("--repeat, --copies and --record go with flash, verify, backup, erase "
                          "and restore-2nd-stage");
  bool ok = true;
  if (parser.isSet(repeat)) {
    bench.boxes = parser.value(repeat).toInt(&ok);
    if (!ok || bench.boxes < 0)
      return QStringLiteral("--repeat takes a number of boxes (0: until Ctrl-C)");
  }
  if (parser.isSet(copies)) {
    // A comparison makes no copies: every box switched on is compared.
    if (QLatin1String(command.name) == QLatin1String("verify"))
      return QStringLiteral("--copies counts the boxes flashed; verify compares every box it is "
                            "given (use --repeat N)");
    bench.copies = parser.value(copies).toInt(&ok);
    if (!ok || bench.copies < 1)
      return QStringLiteral("--copies takes a number of boxes from 1");
    if (!parser.isSet(repeat))
      bench.boxes = 0; // as many as it takes: a failed box does not count
  }
  bench.record = parser.value(record);
  // A password in a database's address is refused before anything else is looked at.
  if (fleet::NamesDatabase(bench.record))
    if (fleet::TargetCheck check = fleet::CheckTarget(bench.record); !check.target)
      return check.problem;
  // One file for every box would leave only the last box's backup.
  if (QLatin1String(command.name) == QLatin1String("backup") && bench.boxes != 1 &&
      !HasBoxPlaceholder(positional.value(1)))
    return QStringLiteral("box after box, every box needs a backup file of its own: put {port}, "
                          "{n} or {id} into %1")
        .arg(positional.value(1));
  return std::nullopt;
}

// Without --port: the one serial port there is, or none (the user was shown the choice).
std::optional<QString> OnlyPort() {
  const QStringList ports = ListSerialPorts().value_or(QStringList());
  if (ports.size() == 1) {
    Print(Stream::Err, QStringLiteral("kelvaup-cli: using the only serial port, ") + ports[0] +
                           QLatin1Char('\n'));
    return ports[0];
  }
  Print(Stream::Err,
        QStringLiteral("kelvaup-cli: --port is needed; ") +
            (ports.isEmpty() ? QStringLiteral("no serial port was found\n")
                             : QStringLiteral("the serial ports are:\n  ") +
                                   ports.join(QStringLiteral("\n  ")) + QLatin1Char('\n')));
  return std::nullopt;
}

// Returns the row of the language in Locales, or -1 for an unknown code. The code is upper-cased
// for the comparison, so "ger" finds GER.
int LanguageFromCode(const QString &code) {
  for (int i = 0; i < kLanguageCount; ++i)
    if (Locales[size_t(i)][0] == code.toUpper())
      return i;
  return -1;
}

} // namespace

} // namespace kelvaup::cli

using kelvaup::cli::BenchProblem;
using kelvaup::cli::BoxTarget;
using kelvaup::cli::ChildArguments;
using kelvaup::cli::CliHost;
using kelvaup::cli::CliOptions;
using kelvaup::cli::CliOutput;
using kelvaup::cli::Command;
using kelvaup::cli::CommandList;
using kelvaup::cli::Commands;
using kelvaup::cli::InputProblem;
using kelvaup::cli::kExitUsage;
using kelvaup::cli::LanguageFromCode;
using kelvaup::cli::OnlyPort;
using kelvaup::cli::PortSpec;
using kelvaup::cli::Print;
using kelvaup::cli::ReadPortSpec;
using kelvaup::cli::RunBench;
using kelvaup::cli::SeveralPortsProblem;
using kelvaup::cli::SinceOf;
using kelvaup::cli::Stream;
using kelvaup::cli::Usage;
using kelvaup::cli::WithJob;
using kelvaup::core::GivenAddress;
using kelvaup::core::ImageHashProblem;
using kelvaup::core::IsOneOf;
using kelvaup::core::kBoxChildSilence;
using kelvaup::core::kSwitchOnWait;
using kelvaup::core::NetworkChoice;
using kelvaup::core::ReadSha256;
using kelvaup::core::UnusableBoxAddress;
using kelvaup::fleet::NamesDatabase;
using kelvaup::i18n::InitLocales;
using kelvaup::i18n::LanguageIndex;
using kelvaup::platform::DeriveBoxAddress;
using kelvaup::platform::ListLocalAddresses;
using kelvaup::session::AllModelCodes;
using kelvaup::session::ModelCodeOf;
using kelvaup::station::BenchOptions;
using kelvaup::station::BenchRun;
using kelvaup::station::FlashedBeforeRule;
using kelvaup::station::OrderGiven;
using kelvaup::station::ProductionJob;
using kelvaup::station::ReadJobFile;
using kelvaup::station::RecordStore;
using kelvaup::station::RecordStoreOf;
using kelvaup::station::StoreChoice;

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kelvaup-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KELVAUP_VERSION));
  InitLocales();

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Flashes and recovers Kelvabox set-top boxes.\n\n") + CommandList());
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption port(
      {"p", "port"},
      "Serial port the box is wired to; PATH=BOXADDR gives that box its address. Given several "
      "times, the command runs on every box at once (a backup's FILE then names each box's file "
      "with {port}).",
      "PATH");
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
      "verbose",
      "Show the log, with level 0-4; on a terminal only with this. Each level adds to the one "
      "below: 1 the jobs' details (files, CRCs, addresses), 2 every packet the box sends and the "
      "loader's text, 3 those packets' bytes and the boot console's, 4 every packet the PC sends.",
      "N", "0");
  const QCommandLineOption switchOn("switch-on-timeout",
                                    "Seconds to wait for the box to be switched on.", "SECONDS",
                                    QString::number(kSwitchOnWait.count()));
  const QCommandLineOption yes(
      "yes", "Answer Yes to the question of erase and of restore-2nd-stage. On a terminal they are "
             "asked; without one, or with --json, --yes or --no is needed.");
  const QCommandLineOption no("no", "Answer No to that question: the job stops before it changes "
                                    "the flash.");
  const QCommandLineOption eraseRest(
      "erase-rest",
      "The answer to the question of flash whether to erase the rest of the flash after a NOR "
      "image with its JFFS2 partition at the usual place: yes or no (default no).",
      "yes|no", "no");
  const QCommandLineOption onlyChanged(
      "only-changed",
      "flash: compare the box's flash with the image sector by sector first and send only the "
      "sectors that differ (models that check their flash's CRC-32; the others get the whole "
      "image).");
  const QCommandLineOption sha256(
      "sha256",
      "flash: the image's SHA-256 (64 hexadecimal digits). Another image is refused before the "
      "port opens, and one replaced after that check is never sent.",
      "HEX");
  const QCommandLineOption models(
      "models",
      "The models the job is for, as the banner names them (KV41,KV2x; ZORAL315 for ZORAL 315): "
      "a box of another model is stopped before its loader upload (exit status 1).",
      "CODES");
  const QCommandLineOption force("force", "Let backup replace an existing FILE.");
  const QCommandLineOption recover(
      "recover-bad-sectors", "Have the loader recover bad sectors (the Extras menu's option).");
  const QCommandLineOption repeat(
      "repeat",
      "Box after box: after each box, wait for the next one to be switched on and run the "
      "command again, N boxes per port (0: until Ctrl-C). A backup's FILE then names each box's "
      "file with {port}, {n} or {id}.",
      "N");
  const QCommandLineOption copies(
      "copies",
      "Box after box until M boxes are done over all ports (a failed box does not count); with "
      "--repeat N, at most N boxes per port.",
      "M");
  // Given only by the bench engine to its children (station/BenchEngine).
  QCommandLineOption benchBox("bench-box", "Run box N of a bench.", "N");
  QCommandLineOption benchNext("bench-next", "The box is swapped in: wait without a time-out.");
  QCommandLineOption benchHold("bench-hold", "Wait for go or skip once the box told its MAC.");
  for (QCommandLineOption *hidden : {&benchBox, &benchNext, &benchHold})
    hidden->setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption record(
      "record",
      "Append a line for every box to the record FILE (CSV, made when missing). For report, the "
      "record to read: a FILE or a database URI (postgresql://USER@HOST[:PORT]/DB, no password "
      "in it: docs/fleet.md).",
      "FILE|URI");
  const QCommandLineOption benchName(
      "bench", "This bench's name in a database record's lines (default: the host name).", "NAME");
  const QCommandLineOption order(
      "order",
      "With --copies M and a database --record: the boxes are the order NAME that every bench of "
      "the line shares (M boxes of this image over all of them).",
      "NAME");
  const QCommandLineOption since(
      "since", "For report: only the boxes from DATE on (2027-01-04, or 2027-01-04T08:00).",
      "DATE");
  const QCommandLineOption jobFile(
      "job",
      "Run the job of a job FILE (docs/station.md): its job, image, SHA-256, models, copies and "
      "record become the command line's; an option that contradicts it is refused.",
      "FILE");
  const QCommandLineOption json(
      "json", "Write events as JSON, one object a line, on stdout (see docs/cli-json.md).");
  // What a child of a bench is given again (the engine adds its port, box and waits; a job file
  // is given as the options it stands for).
  const std::vector<QCommandLineOption> passedOn{network, pcIp,    boxIp,     lang,        verbose,
                                                 yes,     no,      eraseRest, onlyChanged, sha256,
                                                 models,  recover, force};
  for (const QCommandLineOption &option : passedOn)
    parser.addOption(option);
  parser.addOptions({port, switchOn, repeat, copies, record, benchName, order, since, json,
                     benchBox, benchNext, benchHold, jobFile});
  parser.addPositionalArgument("command", "What to do (see Commands).");

  // Known before the parse, so that even a malformed command line ends in a result event.
  CliOutput output(app.arguments().contains(QStringLiteral("--json")));
  if (!parser.parse(app.arguments()))
    return Usage(output, parser.errorText());
  // The parse succeeded, so process() only prints the help with Qt's options, and exits.
  if (parser.isSet(QStringLiteral("help-all")))
    parser.process(app);
  // The help and the version are printed here rather than by the parser: the parser's own
  // printing on Windows can be lost as it ends the program.
  if (parser.isSet(help) || parser.isSet(version)) {
    const QString text =
        parser.isSet(version)
            ? QStringLiteral("%1 %2\n").arg(app.applicationName(), app.applicationVersion())
            : parser.helpText();
    Print(Stream::Out, text);
    return 0;
  }

  // The language first: a job file's refusals are in it.
  const int language = LanguageFromCode(parser.value(lang));
  if (language < 0)
    return Usage(output, QStringLiteral("unknown language '%1'").arg(parser.value(lang)));
  LanguageIndex = static_cast<uint8_t>(language);
  QString jobName; // the job file's, shown by the bench
  if (parser.isSet(jobFile)) {
    const auto read = ReadJobFile(parser.value(jobFile));
    if (const auto *problem = std::get_if<QString>(&read))
      return Usage(output, *problem, false);
    jobName = std::get<ProductionJob>(read).name;
    const auto merged = WithJob(app.arguments(), parser, std::get<ProductionJob>(read));
    if (const auto *problem = std::get_if<QString>(&merged))
      return Usage(output, *problem);
    if (!parser.parse(std::get<QStringList>(merged)))
      return Usage(output, parser.errorText());
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty())
    return Usage(output, QStringLiteral("no command given"));
  const auto command = std::find_if(Commands().begin(), Commands().end(), [&](const Command &c) {
    return positional[0] == QLatin1String(c.name);
  });
  if (command == Commands().end())
    return Usage(output, QStringLiteral("unknown command '%1'").arg(positional[0]));
  if (positional.size() - 1 != command->argumentCount)
    return Usage(output, QStringLiteral("'%1' takes %2")
                             .arg(positional[0],
                                  command->arguments[0] ? command->arguments : "no arguments"));

  bool ok = false;
  const int logLevel = parser.value(verbose).toInt(&ok);
  if (!ok || logLevel < 0 || logLevel > 4)
    return Usage(output, QStringLiteral("--verbose takes 0 to 4"));

  CliOptions options;
  options.output = &output;
  options.verbose = parser.isSet(verbose);
  options.logLevel = logLevel;
  const bool report = QLatin1String(command->name) == QLatin1String("report");
  if (report || parser.isSet(since)) {
    if (!report)
      return Usage(output, QStringLiteral("--since goes with report"));
    if (!parser.isSet(record))
      return Usage(output, QStringLiteral("report needs --record FILE or --record URI"));
    const std::optional<QDateTime> from =
        parser.isSet(since) ? SinceOf(parser.value(since)) : QDateTime();
    if (!from)
      return Usage(
          output, QStringLiteral("--since takes a date (2027-01-04) or a time (2027-01-04T08:00)"));
    options.reading = {parser.value(record), *from};
    return output.finish(command->run(options, {}));
  }
  if (parser.isSet(yes) && parser.isSet(no))
    return Usage(output, QStringLiteral("--yes and --no exclude each other"));
  options.answers = parser.isSet(yes)  ? CliHost::Answer::Yes
                    : parser.isSet(no) ? CliHost::Answer::No
                                       : CliHost::Answer::Ask;
  if (command->asks && options.answers == CliHost::Answer::Ask && !CliHost::CanAsk(output.json()))
    return Usage(output,
                 QStringLiteral("'%1' %2; %3: give --yes or --no")
                     .arg(positional[0], QString::fromLatin1(command->asks),
                          output.json() ? QStringLiteral("with --json nobody answers it")
                                        : QStringLiteral("without a terminal to answer on")));
  const QString rest = parser.value(eraseRest);
  if (rest != QLatin1String("yes") && rest != QLatin1String("no"))
    return Usage(output, QStringLiteral("--erase-rest takes yes or no"));
  options.eraseRest = rest == QLatin1String("yes");
  options.recoverBadSectors = parser.isSet(recover);
  options.onlyChanged = parser.isSet(onlyChanged);
  options.switchOnTimeoutS = parser.value(switchOn).toInt(&ok);
  if (!ok || options.switchOnTimeoutS <= 0)
    return Usage(output, QStringLiteral("--switch-on-timeout takes a number of seconds"));
  // As in the window, the box address is also what config-block loaders are given, networked
  // or not: by default derived from this PC's (first) address.
  NetworkChoice &chosen = options.network;
  chosen.use = parser.isSet(network);
  const QStringList localAddresses = ListLocalAddresses();
  chosen.pc = GivenAddress::Of(parser.isSet(pcIp) ? parser.value(pcIp) : localAddresses.value(0));
  if (chosen.use && !IsOneOf(chosen.pc, localAddresses))
    return Usage(output, QStringLiteral("--pc-ip must be one of this PC's addresses: %1")
                             .arg(localAddresses.join(QStringLiteral(", "))));
  QList<PortSpec> ports;
  try {
    for (const QString &text : parser.values(port))
      ports << ReadPortSpec(text);
    chosen.box = GivenAddress::Of(parser.isSet(boxIp) ? parser.value(boxIp)
                                  : chosen.pc.empty() ? QString()
                                                      : DeriveBoxAddress(chosen.pc.text));
    if (parser.isSet(boxIp) && !chosen.box.value)
      throw std::invalid_argument(UnusableBoxAddress(chosen.box.text).toStdString());
  } catch (const std::invalid_argument &e) {
    return Usage(output, QString::fromStdString(e.what()));
  }
  if (const std::optional<QString> problem =
          BenchProblem(parser, repeat, copies, record, *command, positional, options.bench))
    return Usage(output, *problem);
  if (parser.isSet(benchName) && !NamesDatabase(options.bench.record))
    return Usage(output, QStringLiteral("--bench names this bench in a database record: give "
                                        "--record postgresql://USER@HOST/DB with it"));
  if (parser.isSet(order) && (parser.value(order).isEmpty() || !parser.isSet(copies) ||
                              !NamesDatabase(options.bench.record) ||
                              QLatin1String(command->name) != QLatin1String("flash")))
    return Usage(output, QStringLiteral("--order NAME goes with flash, --copies M and --record "
                                        "postgresql://USER@HOST/DB"));
  if (parser.isSet(benchBox)) {
    options.bench.box = parser.value(benchBox).toInt(&ok);
    if (!ok || options.bench.box < 1 || ports.size() != 1 || options.bench.on)
      return Usage(output, QStringLiteral("--bench-box takes a box number from 1, on one port"));
    options.bench.on = true;
    options.bench.next = parser.isSet(benchNext);
    options.bench.hold = parser.isSet(benchHold);
  }
  options.bench.force = parser.isSet(force);
  if (ports.size() == 1 && !ports[0].boxIp.isEmpty() && parser.isSet(boxIp))
    return Usage(output, QStringLiteral("the box address is given twice: --box-ip and --port "
                                        "PATH=BOXADDR"));
  // The files a command is given are checked before any port opens.
  QStringList files = positional.mid(1);
  // On one port, a backup's check is that of its box's file: the children of several ports would
  // otherwise all probe the pattern's one name at the same time.
  if (options.bench.on && QLatin1String(command->name) == QLatin1String("backup") &&
      ports.size() == 1 && !files.isEmpty())
    files[0] = BoxTarget(files[0], ports[0].path, std::max(options.bench.box, 1), {});
  if (const std::optional<QString> problem = InputProblem(*command, files, parser.isSet(force)))
    return Usage(output, *problem, false);
  if (parser.isSet(models)) {
    if (!command->needsPort)
      return Usage(output, QStringLiteral("--models goes with the box commands"));
    for (const QString &given : parser.value(models).split(QLatin1Char(','))) {
      const std::optional<QString> code = ModelCodeOf(given.trimmed());
      if (!code)
        return Usage(output, QStringLiteral("--models: '%1' is no model code (%2)")
                                 .arg(given.trimmed(), AllModelCodes().join(QStringLiteral(", "))));
      options.models << *code;
    }
  }
  if (parser.isSet(sha256)) {
    if (QLatin1String(command->name) != QLatin1String("flash"))
      return Usage(output, QStringLiteral("--sha256 goes with flash"));
    options.sha256 = ReadSha256(parser.value(sha256));
    if (!options.sha256)
      return Usage(output, QStringLiteral("--sha256 takes 64 hexadecimal digits"));
    if (const std::optional<QString> problem = ImageHashProblem(files[0], *options.sha256))
      return Usage(output, *problem, false);
  }
  if (ports.size() > 1) {
    const QString problem =
        SeveralPortsProblem(ports, *command, chosen.use, parser.isSet(boxIp), positional.value(1));
    if (!problem.isEmpty())
      return Usage(output, problem);
  }
  if (command->needsPort && ports.isEmpty()) {
    const std::optional<QString> only = OnlyPort();
    if (!only) {
      output.failure(QStringLiteral("--port is needed"));
      return output.finish(kExitUsage);
    }
    ports << PortSpec{*only, {}};
  }
  // Several ports, or box after box on one: the bench engine, one child per box.
  if (options.bench.box == 0 && (ports.size() > 1 || options.bench.on)) {
    // Each box is a child whose input is the engine's: none can ask the user.
    if (command->asks && options.answers == CliHost::Answer::Ask)
      return Usage(output, QStringLiteral("box after box and with several ports nobody can "
                                          "answer the boxes' questions one by one: give --yes "
                                          "or --no"));
    BenchRun run;
    for (const PortSpec &given : ports)
      run.ports.push_back({given.path, given.boxIp});
    run.job = {positional[0], positional.value(1), {}, ChildArguments(parser, passedOn), jobName};
    BenchOptions &bench = run.options;
    bench.cli = QCoreApplication::applicationFilePath();
    bench.boxesPerPort = options.bench.on ? options.bench.boxes : 1;
    // An order's copies are counted over every bench by the record, not by this bench.
    std::optional<OrderGiven> orderGiven;
    if (parser.isSet(order))
      orderGiven = OrderGiven{parser.value(order), positional.value(1), options.bench.copies};
    else
      bench.copies = options.bench.copies;
    bench.switchOnWaitS = options.switchOnTimeoutS;
    bench.silenceS = options.readyTimeoutS + int(kBoxChildSilence.count());
    // A box flashed before: --yes flashes it, --no skips it, a terminal is asked, else skipped.
    bench.flashedBefore =
        options.answers == CliHost::Answer::Yes ? FlashedBeforeRule::FlashAndMark
        : options.answers == CliHost::Answer::Ask && CliHost::CanAsk(output.json())
            ? FlashedBeforeRule::Ask
            : FlashedBeforeRule::Skip;
    // The record is checked, and read, before any port opens.
    std::unique_ptr<RecordStore> record;
    if (!options.bench.record.isEmpty()) {
      StoreChoice chosenStore =
          RecordStoreOf(options.bench.record, parser.value(benchName), orderGiven);
      if (!chosenStore.store)
        return Usage(output, chosenStore.problem, false);
      record = std::move(chosenStore.store);
      if (const std::optional<QString> problem = record->open())
        return Usage(output, *problem, false);
    }
    return RunBench(run, record.get(), {output.json(), options.verbose});
  }
  if (!ports.isEmpty()) {
    options.port = ports[0].path;
    if (!ports[0].boxIp.isEmpty())
      chosen.box = GivenAddress::Of(ports[0].boxIp);
  }
  return output.finish(command->run(options, positional.mid(1)));
}
