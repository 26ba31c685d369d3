// kelvaup-cli as a user runs it, against kelvabox-sim: what it prints and how it exits.
#include "core/Timeouts.h"
#include "platform/ComPort.h"
#include "platform/SerialPorts.h"
#include "tests/support/CliProcess.h"
#include "tests/support/NetworkedBox.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kelvaup::platform;

namespace {

TEST(Cli, ReachesAReadyBoxAndSaysWhatItFound) {
  struct Case {
    const char *model;
    const char *command;
    const char *printed;
  };
  const Case cases[] = {
      {"KV41", "ping", "alive\n"},
      {"KV42", "ping", "alive\n"},
      {"KV43", "ping", "Box is in serial HTTP mode\n"},
      {"KV52", "detect", "KV52\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", c.model, "--banner-every", "0.2"})) << sim.error();
    const CliRun run = RunCli({"--port", sim.linkPath(), "--box-ip", "10.0.0.15", c.command});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromLatin1(c.printed));
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("box type: ") + (c.model[2] == '5' ? "KV52" : c.model)));
    if (QLatin1String(c.command) != QLatin1String("detect"))
      continue;
    // detect leaves the box greeted and waiting for a loader, and says so.
    EXPECT_TRUE(run.err.contains(QStringLiteral("the box waits before the flash-loader upload: "
                                                "switch it off and on before the next job")))
        << run.err.toStdString();
    EXPECT_EQ(sim.stop(), 0);
    const QJsonObject boot = sim.state()["boot"].toObject();
    EXPECT_EQ(boot["kelva"].toInt(), 1);
    EXPECT_TRUE(boot["upload_length"].isNull()) << "an upload header went out";
  }
}

TEST(Cli, FailuresExitNonZeroWithTheReason) {
  SimProcess sim; // a loader already running prints no banner: nobody switches the box on
  ASSERT_TRUE(sim.start({"--model", "KV41", "--start", "loader"})) << sim.error();
  // With no banner to come, the run ends only through this timeout, so one second keeps the test
  // short; the same number returns in the expected message.
  const CliRun silent = RunCli({"--port", sim.linkPath(), "--switch-on-timeout", "1", "ping"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(silent.err.contains(QStringLiteral("no box was switched on within 1 seconds")))
      << silent.err.toStdString();

  SimProcess refusing;
  ASSERT_TRUE(refusing.start({"--model", "KV41", "--banner-every", "0.2", "--refuse-attach"}))
      << refusing.error();
  // Here the banner does come, so the run gets past the wait for power and fails at the attach
  // instead.
  const CliRun refused = RunCli({"--port", refusing.linkPath(), "ping"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("The box refused the attach (result 1).")))
      << refused.err.toStdString();

  const CliRun noPort = RunCli({"--port", "/nonexistent/tty", "detect"});
  EXPECT_EQ(noPort.status, 1);
  EXPECT_TRUE(noPort.err.contains(QStringLiteral("Unable to open COM-Port, Aborting")));

  struct Usage {
    QStringList arguments;
    const char *says;
  };
  const Usage usages[] = {
      {{"ping"}, "--port is needed; the serial ports are:\n"},
      {{"--port", "x", "fly"}, "unknown command 'fly'"},
      {{"--port", "x", "--lang", "XXX", "ping"}, "unknown language 'XXX'"},
      {{"--port", "x", "--network", "--pc-ip", "192.0.2.77", "ping"},
       "--pc-ip must be one of this PC's addresses"},
      {{"--port", "x", "--box-ip", "10.0.15", "ping"}, "'10.0.15' is not a valid box address"},
  };
  for (const Usage &u : usages) {
    // Two ports at least, whatever the machine has: --port cannot be left out.
    const CliRun run = RunCli(u.arguments, {QStringLiteral("KELVAUP_PORTS=/tmp/kv-a,/tmp/kv-b")});
    EXPECT_EQ(run.status, 2) << u.says;
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(u.says))) << run.err.toStdString();
  }
}

// ping runs the window's Ping job: its log lines and its verdict, in the chosen language.
TEST(Cli, PingRunsThePingJobInTheChosenLanguage) {
  struct Case {
    QStringList simOptions;
    int status;
    const char *printed;
    const char *says; // on stderr
  };
  const Case cases[] = {
      {{}, 0, "alive\n", "Ping-Ergebnis: OK, die Box lebt"},
      // The attach takes the box's first two requests; the ping's SendNop is never answered.
      {{"--silent-after", "2"}, 1, "no answer\n", "kelvaup-cli: Ping-Ergebnis: NICHT OK!!!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printed);
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV41", "--banner-every", "0.2"} + c.simOptions))
        << sim.error();
    const CliRun run =
        RunCli({"--port", sim.linkPath(), "--lang", "GER", "--verbose", "1", "ping"});
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    // The word on stdout stays English although the run asks for German; only the verdict on
    // stderr follows --lang, so scripts need not know the language.
    EXPECT_EQ(run.out, QString::fromLatin1(c.printed));
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    // The NOP result is expected in both cases, so an unanswered ping must log its outcome as
    // well.
    EXPECT_TRUE(run.err.contains(QStringLiteral("server: got NOP, result: "))) << "the job's log";
  }
}

// A box switched off and on during the loader upload: each restart is told and the upload starts
// over, a few times; a box that keeps restarting ends the job with what to do.
TEST(Cli, ARestartDuringTheLoaderUploadStartsItOverAFewTimes) {
  const QString told =
      QStringLiteral("the box restarted during the flash-loader upload: starting over");
  struct Case {
    int restarts; // uploads the box cuts by switching itself off and on
    int status;
    const char *printed;
  };
  const Case cases[] = {
      {2, 0, "alive\n"},
      {kelvaup::core::kMaxLoaderRestarts + 5, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.restarts);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "KV11", "--banner-every", "0.2", "--restart-during-upload",
                           QString::number(c.restarts)}))
        << sim.error();
    const CliRun run = RunCli({"--port", sim.linkPath(), "ping"});
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromLatin1(c.printed));
    const int seen = std::min(c.restarts, kelvaup::core::kMaxLoaderRestarts + 1);
    EXPECT_EQ(run.err.count(told), seen) << run.err.toStdString();
    const QString gaveUp = QStringLiteral(
        "kelvaup-cli: the box restarted %1 times before its flash-loader ran: keep it switched on "
        "until the flash-loader runs, then try again");
    EXPECT_EQ(run.err.contains(gaveUp.arg(seen)), c.status != 0) << run.err.toStdString();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.state()["power_ons"].toInt(), 1 + seen);
  }
}

TEST(Cli, FlashesAnHttpModelOverTheSerialLineAndOverTcp) {
  QTemporaryDir dir;
  // The factor 11 is odd, so any 256 bytes in a row differ, and the shifted term raises the
  // pattern by one for every 256 bytes: byte 0 is 0, byte 256 is 2816 + 1, which is 1 in the low
  // byte. The 157 blocks of this image thus all start differently, and a lost or swapped block
  // shows in the comparison.
  QByteArray image(40000, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(i * 11 + (i >> 8));
  const QString imagePath = dir.filePath(QStringLiteral("http.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));

  // The same flash runs twice, first with a box that accepts it and then with one that reports a
  // write error.
  for (const bool errorLine : {false, true}) {
    SimProcess sim;
    QStringList options{"--model", "KV43", "--banner-every", "0.2"};
    if (errorLine)
      options << "--http-error-line";
    ASSERT_TRUE(sim.start(options)) << sim.error();
    const CliRun run =
        RunCli({"--port", sim.linkPath(), "--box-ip", "10.0.0.15", "flash", imagePath});
    EXPECT_EQ(run.status, errorLine ? 1 : 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(errorLine ? "kelvaup-cli: Flashing failed (!!! flash write error"
                                           : "Box was flashed successfully"))
        << run.err.toStdString();
    // A failed run must leave the simulated flash empty, not partly written.
    EXPECT_EQ(sim.flash(), errorLine ? QByteArray() : image);
  }

  // GTEST_SKIP returns from the test, so this check stands after the serial half, which needs no
  // root and has run by now.
  if (!BoxNetwork::Possible())
    GTEST_SKIP()
        << "over TCP needs root and the ip tool to put the simulated box in a network namespace";
  // The network is declared before the simulator, so it is destroyed last and the box's namespace
  // outlives the process in it.
  BoxNetwork net; // kelvaup-cli starts in the PC's namespace too
  SimProcess sim;
  std::string why;
  ASSERT_TRUE(StartNetworkedBox(net, sim, {"--model", "KV43", "--banner-every", "0.2"}, why))
      << why;
  const CliRun run =
      RunCli({"--port", sim.linkPath(), "--network", "--pc-ip", BoxNetwork::pcAddress(), "--box-ip",
              BoxNetwork::boxAddress(), "flash", imagePath});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("Box is in networked HTTP mode")) << run.err.toStdString();
  EXPECT_EQ(sim.flash(), image);
  // The flash contents would be the same over the serial line, so the box's own record of its last
  // request is what proves that TCP was used.
  EXPECT_EQ(sim.state()["http"].toObject()["last"].toObject()["transport"].toString(),
            QStringLiteral("tcp"));
}

// A port that cannot be opened is told once, with the port, the system's reason and, for a
// device the user may not open, the group to join.
TEST(Cli, APortThatCannotBeOpenedIsToldOnceWithItsCause) {
  const auto expectFailure = [](const CliRun &run, const QString &cause) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.count(QStringLiteral("Unable to open COM-Port, Aborting")), 1)
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(cause)) << run.err.toStdString();
  };
  expectFailure(RunCli({"--port", "/nonexistent/tty", "detect"}),
                QStringLiteral("/nonexistent/tty: No such file or directory"));

  // Busy: this process holds the port, as a terminal program would.
  PtyPair pty;
  ASSERT_FALSE(pty.slavePath.isEmpty()) << "no pseudo-terminal available";
  QSerialPort holder(pty.slavePath);
  ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
  expectFailure(RunCli({"--port", pty.slavePath, "detect"}),
                pty.slavePath + QStringLiteral(": Device or resource busy"));
  holder.close();

  // Under another name of the same device (a link), for root too: the device itself is held.
  kelvaup::platform::TComPort ours;
  ours.setPort(pty.slavePath);
  ASSERT_TRUE(ours.open());
  QTemporaryDir links;
  const QString link = links.filePath(QStringLiteral("ttyBOX"));
  ASSERT_TRUE(QFile::link(pty.slavePath, link));
  expectFailure(RunCli({"--port", link, "--switch-on-timeout", "5", "detect"}),
                link + QStringLiteral(": Device or resource busy"));
  ours.close();

  // Permission denied needs a user the file's mode refuses: root is refused nothing.
  QTemporaryDir dir;
  const QString device = dir.filePath(QStringLiteral("ttyDENIED"));
  ASSERT_TRUE(WriteWholeFile(device, QByteArray()));
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther);
  QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner);
  QStringList asOtherUser;
  if (::geteuid() == 0) {
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
      GTEST_SKIP() << "permission denied: runs as root and setpriv is missing to become nobody";
    asOtherUser = QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  } else {
    QFile::setPermissions(device, {});
  }
  const CliRun denied = RunCli({"--port", device, "detect"}, {}, asOtherUser);
  expectFailure(denied, device + QStringLiteral(": Permission denied"));
  EXPECT_TRUE(denied.err.contains(
      QStringLiteral("Members of the group %1 may use it").arg(QFileInfo(device).group())))
      << denied.err.toStdString();
}

// On a terminal: one status line redrawn in place with the progress; the log with --verbose.
TEST(Cli, OnATerminalOneStatusLineAndTheLogWhenAskedFor) {
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "quiet");
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
    QStringList arguments{"--port", sim.linkPath(), "--box-ip", "10.0.0.15", "ping"};
    // Level 0 is enough to bring out the log, and it is joined with an equals sign here, where the
    // ping test passes the level as a separate argument.
    if (verbose)
      arguments.prepend(QStringLiteral("--verbose=0"));
    const QString shown = RunCliOnTerminal(arguments);
    // The carriage return goes back to the first column and the escape sequence clears the line,
    // which is how the status is redrawn in place.
    EXPECT_TRUE(shown.contains(QStringLiteral("\r\033[Kuploading flash-loader...  [")))
        << shown.toStdString();
    // Matches progress such as "] 42%  1024/2432 bytes".
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(\] \d+%  \d+/\d+ bytes)")).match(shown).hasMatch());
    EXPECT_FALSE(shown.contains(QStringLiteral("status: ")));
    // The box type is a log line, so it must appear with --verbose and stay away without it.
    EXPECT_EQ(shown.contains(QStringLiteral("box type: KV41")), verbose) << shown.toStdString();
  }
}

// Without --port, the one serial port there is is used, and the user is told.
TEST(Cli, WithoutAPortTheOnlyOneIsUsed) {
  // If the ports cannot be listed, the placeholder "?" makes the list non-empty, so the test is
  // skipped as if the machine had ports.
  if (!ListSerialPorts().value_or(QStringList{QStringLiteral("?")}).isEmpty())
    GTEST_SKIP() << "this machine has serial ports of its own; the simulated box cannot be the "
                    "only one";
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV52", "--banner-every", "0.2"})) << sim.error();
  // The variable names the simulated box's link as the one port to be found; with two ports in it,
  // as in the usage cases, the tool asks for --port instead.
  const CliRun run = RunCli({"detect"}, {QStringLiteral("KELVAUP_PORTS=") + sim.linkPath()});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, QStringLiteral("KV52\n"));
  EXPECT_TRUE(run.err.contains(QStringLiteral("using the only serial port, ") + sim.linkPath()));
}

} // namespace
