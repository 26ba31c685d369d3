// kelvaup-cli with several --port options: every box at once, each in its own child, one
// summary; a box that fails or falls silent leaves the others alone.
#include "tests/support/CliProcess.h"
#include "tests/support/NetworkedBox.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kManyBoxesMs = 600000; // four boxes on a loaded two-core machine

// Box i is sims[i], and its --port pair stands at the same place in ports, so the tests can match
// results to boxes by index alone. A test has to call StartBoxes before it uses either list.
class SeveralBoxes : public ::testing::Test {
protected:
  void SetUp() override {
    image = QByteArray(40 * 1024, '\0');
    // 13 is odd, so the low byte takes 256 different values before it repeats, and i >> 10 shifts
    // the pattern by one for each KiB: offset 0 holds 0, offset 1024 holds 1 (1024 * 13 is a
    // multiple of 256). A KiB written to its neighbour's place therefore shows up in the
    // comparison.
    for (int i = 0; i < image.size(); ++i)
      image[i] = static_cast<char>(i * 13 + (i >> 10));
    imagePath = dir.filePath(QStringLiteral("box.img"));
    ASSERT_TRUE(WriteWholeFile(imagePath, image));
  }
  // count KV42 boxes on pseudo-terminals; simOptions[i] go to box i.
  void StartBoxes(int count, const std::vector<QStringList> &simOptions = {}) {
    for (int i = 0; i < count; ++i) {
      sims.push_back(std::make_unique<SimProcess>());
      // Boxes past the end of simOptions get no extra options. The extras come after the defaults,
      // and KillingTheRunEndsItsBoxes relies on its own --banner-every counting instead of 0.2.
      const QStringList extra = i < int(simOptions.size()) ? simOptions[size_t(i)] : QStringList{};
      // A failed ASSERT leaves only this helper, not the test, so callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(
          sims.back()->start(QStringList{"--model", "KV42", "--banner-every", "0.2"} + extra))
          << sims.back()->error();
      ports << QStringLiteral("--port") << sims.back()->linkPath();
    }
  }
  // Members are destroyed in reverse order, so the simulators go before the directory that holds
  // the image.
  QTemporaryDir dir;
  QByteArray image;
  QString imagePath;
  std::vector<std::unique_ptr<SimProcess>> sims;
  QStringList ports;
};

TEST_F(SeveralBoxes, FourBoxesOverPseudoTerminalsAreFlashedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartBoxes(4));
  const CliRun run =
      RunCli(QStringList{"--json"} + ports + QStringList{"flash", imagePath}, {}, {}, kManyBoxesMs);
  ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
  // Only the image's length is compared, as the flash may be larger than the 40 KiB written.
  for (const auto &sim : sims)
    EXPECT_EQ(sim->flash().left(image.size()), image) << sim->linkPath().toStdString();

  QString bad;
  const QList<QJsonObject> events = EventLines(run.out, bad);
  EXPECT_TRUE(bad.isEmpty()) << bad.toStdString();
  ASSERT_FALSE(events.isEmpty());
  // The last event is left out here: it is the summary of the whole run and must carry no port,
  // while those before it must say which box they belong to.
  for (qsizetype i = 0; i + 1 < events.size(); ++i)
    EXPECT_TRUE(events[i].contains(QStringLiteral("port"))) << i;
  const QJsonObject overall = events.last();
  EXPECT_EQ(overall.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
  EXPECT_FALSE(overall.contains(QStringLiteral("port")));
  EXPECT_TRUE(overall.value(QStringLiteral("ok")).toBool());
  const QJsonArray boxes = overall.value(QStringLiteral("boxes")).toArray();
  ASSERT_EQ(boxes.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const QJsonObject box = boxes[i].toObject();
    EXPECT_EQ(box.value(QStringLiteral("port")).toString(), sims[size_t(i)]->linkPath());
    EXPECT_EQ(box.value(QStringLiteral("model")).toString(), QStringLiteral("KV42"));
    EXPECT_TRUE(box.value(QStringLiteral("ok")).toBool());
    // A missing key reads as 0, so this also fails when the rate was not reported.
    EXPECT_GT(box.value(QStringLiteral("bytes_per_second")).toInteger(), 0);
  }
}

// Saved at the same time, each backup has its own file, named after its port.
TEST_F(SeveralBoxes, EveryBoxIsBackedUpIntoItsOwnFile) {
  std::vector<QStringList> flashes;
  for (const char fill : {'a', 'b'}) {
    const QString path = dir.filePath(QStringLiteral("flash-%1.bin").arg(fill));
    ASSERT_TRUE(WriteWholeFile(path, QByteArray(4096, fill)));
    flashes.push_back({"--model", "KV41", "--flash-image", path}); // a NOR model: it has backup
  }
  ASSERT_NO_FATAL_FAILURE(StartBoxes(2, flashes));
  // Every simulated line ends in "tty": links give the ports names of their own, as ttyUSB0 and
  // ttyUSB1 are.
  QStringList named;
  for (size_t i = 0; i < sims.size(); ++i) {
    named << QStringLiteral("--port") << dir.filePath(QStringLiteral("ttyUSB%1").arg(i));
    ASSERT_TRUE(QFile::link(sims[i]->linkPath(), named.last()));
  }
  const CliRun run = RunCli(named + QStringList{"backup", dir.filePath("backup-{port}.bin")}, {},
                            {}, kManyBoxesMs);
  ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
  for (size_t i = 0; i < sims.size(); ++i) {
    QFile saved(dir.filePath(QStringLiteral("backup-ttyUSB%1.bin").arg(i)));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
    const QByteArray backup = saved.readAll();
    EXPECT_EQ(backup.left(4096), QByteArray(4096, "ab"[i])) << saved.fileName().toStdString();
    EXPECT_EQ(backup, sims[i]->flash().left(backup.size()));
  }
}

// The children of a kelvaup-cli run, from the kernel's list.
QList<qint64> ChildrenOf(qint64 pid) {
  // The file lists the children started by one thread. The main thread's id equals the process id,
  // so %1 serves for both.
  QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
  QList<qint64> pids;
  // The list ends in a space: "123 124 " splits into "123", "124" and an empty piece, which is
  // dropped. A process that is gone gives an empty list.
  if (list.open(QIODevice::ReadOnly))
    for (const QByteArray &id : list.readAll().split(' '))
      if (!id.trimmed().isEmpty())
        pids << id.trimmed().toLongLong();
  return pids;
}

// Gone, or a zombie nobody reaps (an init in a container may not).
bool Ended(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return true;
  // The line reads like "1234 (name) Z 1 ...". The name may itself hold spaces or brackets, so the
  // state letter is found two characters after the last closing one. If the process vanishes
  // between open and read, the empty line gives false and the caller's next poll finds it gone.
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

TEST_F(SeveralBoxes, KillingTheRunEndsItsBoxes) {
  if (!QFile::exists(QStringLiteral("/proc/self/task/%1/children").arg(::getpid())))
    GTEST_SKIP() << "this kernel does not list a process's children in /proc";
  // Boxes that stay off: their children wait for the switch-on and write nothing, so no broken
  // pipe would end them.
  ASSERT_NO_FATAL_FAILURE(StartBoxes(2, {{"--banner-every", "1000"}, {"--banner-every", "1000"}}));
  QProcess cli;
  // The 600 s limit outlasts both polling loops below, 30 s each, so a child cannot pass the test
  // by giving up on its own.
  cli.start(CliPath(), ports + QStringList{"--switch-on-timeout", "600", "flash", imagePath});
  ASSERT_TRUE(cli.waitForStarted());
  QList<qint64> children;
  for (int i = 0; i < 300 && children.size() < 2; ++i) {
    QThread::msleep(100);
    children = ChildrenOf(cli.processId());
  }
  // Both ids must be known before the kill, because the parent's list goes away with it. SIGKILL
  // cannot be caught, so the parent has no chance to stop its children itself.
  ASSERT_EQ(children.size(), 2);
  ::kill(pid_t(cli.processId()), SIGKILL);
  cli.waitForFinished();
  for (int i = 0; i < 300 && !std::all_of(children.begin(), children.end(), Ended); ++i)
    QThread::msleep(100);
  for (qint64 child : children)
    EXPECT_TRUE(Ended(child)) << child;
}

TEST_F(SeveralBoxes, ASilentBoxFailsAloneAndTheSummaryNamesIt) {
  // The third box answers the attach's two requests and then nothing.
  ASSERT_NO_FATAL_FAILURE(StartBoxes(4, {{}, {}, {"--silent-after", "2"}, {}}));
  const CliRun run = RunCli(ports + QStringList{"flash", imagePath}, {}, {}, kManyBoxesMs);
  EXPECT_EQ(run.status, 1) << run.err.toStdString();
  for (size_t i = 0; i < sims.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(sims[i]->flash().left(image.size()), image) << i;
    }
  }

  // Five rows are the heading and one for each box, so box i is in row i + 1. The final newline
  // would add an empty sixth.
  const QStringList rows = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 5) << run.out.toStdString();
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("PORT"))) << rows[0].toStdString();
  for (int i = 0; i < 4; ++i) {
    // Splitting at spaces works for the first three columns. The text after them may hold spaces
    // itself, which is why the failure's reason is looked for in the whole row below.
    const QStringList cells = rows[i + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(cells.size(), 4) << rows[i + 1].toStdString();
    EXPECT_EQ(cells[0], sims[size_t(i)]->linkPath());
    EXPECT_EQ(cells[1], QStringLiteral("KV42"));
    EXPECT_EQ(cells[2], i == 2 ? QStringLiteral("FAILED") : QStringLiteral("ok"))
        << rows[i + 1].toStdString();
  }
  EXPECT_TRUE(rows[3].contains(QStringLiteral("upload aborted"))) << rows[3].toStdString();
}

// Both share the PC's UDP port 19286 (packet models) or connect over TCP (HTTP models).
TEST_F(SeveralBoxes, TwoBoxesOnOnePcNetworkAreFlashedAtOnce) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to put the simulated boxes in network namespaces";
  for (const char *model : {"KV41", "KV43"}) {
    SCOPED_TRACE(model);
    BoxNetwork net(QStringLiteral("02:4B:56:00:00:01"), 2); // kelvaup-cli starts in the PC's too
    ASSERT_TRUE(net.Up() && net.EnterPc()) << net.error().toStdString();
    // Declared after net, so the simulators end before their network is taken down.
    SimProcess first, second;
    std::string why;
    ASSERT_TRUE(StartBoxOf(net, 0, first, {"--model", model, "--banner-every", "0.2"}, why)) << why;
    ASSERT_TRUE(StartBoxOf(net, 1, second, {"--model", model, "--banner-every", "0.2"}, why))
        << why;
    const CliRun run =
        RunCli({"--network", "--pc-ip", BoxNetwork::pcAddress(), "--port",
                first.linkPath() + "=" + BoxNetwork::boxAddress(0), "--port",
                second.linkPath() + "=" + BoxNetwork::boxAddress(1), "flash", imagePath},
               {}, {}, kManyBoxesMs);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    for (SimProcess *sim : {&first, &second}) {
      EXPECT_EQ(sim->flash().left(image.size()), image);
      // A good flash alone does not prove the network was used, since the serial line is there
      // too. The box's own record of the transport does; more than ten UDP packets are asked for
      // so that a stray few do not pass.
      const QJsonObject state = sim->state();
      if (QLatin1String(model) == QLatin1String("KV43"))
        EXPECT_EQ(state["http"].toObject()["last"].toObject()["transport"].toString(),
                  QStringLiteral("tcp"));
      else
        EXPECT_GT(state["transports"].toObject()["udp_packets_in"].toInt(), 10);
    }
  }
}

// On a terminal: one line per box, redrawn in place, the summary after them.
TEST_F(SeveralBoxes, OnATerminalOneLinePerBox) {
  ASSERT_NO_FATAL_FAILURE(StartBoxes(2));
  const QString shown = RunCliOnTerminal(ports + QStringList{"flash", imagePath});
  // This sequence moves the cursor up two lines, one for each box, before they are drawn again.
  EXPECT_TRUE(shown.contains(QStringLiteral("\033[2A"))) << shown.toStdString();
  for (const auto &sim : sims) {
    // The carriage return and the erase to the line's end keep a shorter text from leaving the
    // tail of a longer one.
    EXPECT_TRUE(shown.contains(
        QStringLiteral("\r\033[K%1  KV42  uploading flash-loader...  [").arg(sim->linkPath())));
    EXPECT_TRUE(shown.contains(QStringLiteral("\r\033[K%1  KV42  done in ").arg(sim->linkPath())))
        << shown.toStdString();
  }
}

// Two boxes compared with the image, the second differing in a byte: its lines and the summary
// say "differs", not FAILED, and the exit status tells that not every box holds the image.
TEST_F(SeveralBoxes, ABoxThatDiffersIsToldApartFromAFailure) {
  QByteArray changed = image;
  changed[7] = char(~changed[7]);
  const QString differing = dir.filePath(QStringLiteral("differing.bin"));
  ASSERT_TRUE(WriteWholeFile(differing, changed));
  for (const QString &flash : {imagePath, differing}) {
    sims.push_back(std::make_unique<SimProcess>());
    ASSERT_TRUE(
        sims.back()->start({"--model", "KV41", "--banner-every", "0.2", "--flash-image", flash}))
        << sims.back()->error();
    ports << QStringLiteral("--port") << sims.back()->linkPath();
  }
  const CliRun run = RunCli(ports + QStringList{"verify", imagePath}, {}, {}, kManyBoxesMs);
  EXPECT_EQ(run.status, 1) << run.err.toStdString();
  const QString second = QFileInfo(sims[1]->linkPath()).fileName();
  for (const QString &said :
       {QStringLiteral("KV41 #1 holds the image: 1 hold it, 0 differ, 0 failed"),
        QStringLiteral("KV41 #1 differs from the image: 0 hold it, 1 differ, 0 failed"),
        second + QStringLiteral(": 0 hold the image, 1 differ, 0 failed")})
    EXPECT_TRUE(run.err.contains(said)) << said.toStdString() << "\n" << run.err.toStdString();
  QStringList results;
  for (const QString &line : run.out.split(QLatin1Char('\n')).mid(1))
    if (!line.isEmpty())
      results << line.simplified().split(QLatin1Char(' ')).value(2);
  EXPECT_EQ(results, (QStringList{"ok", "differs"})) << run.out.toStdString();
  EXPECT_EQ(sims[1]->flash().left(image.size()), changed) << "nothing written";
}

TEST(SeveralPorts, WhatCannotRunOnSeveralBoxesIsAUsageError) {
  const struct {
    QStringList arguments;
    const char *says;
  } cases[] = {
      {{"--port", "/tmp/kv-a", "--port", "/tmp/kv-a", "ping"}, "the port /tmp/kv-a is given twice"},
      {{"--port", "/tmp/kv-a=10.0.0.5", "--port", "/tmp/kv-b=010.000.000.005", "ping"},
       "the box address 10.0.0.5 is given twice"},
      {{"--port", "/tmp/kv-a", "--port", "/tmp/kv-b", "--box-ip", "10.0.0.5", "ping"},
       "give each box its address as --port PATH=BOXADDR"},
      {{"--port", "/tmp/kv-a", "--port", "/tmp/kv-b", "erase"}, "give --yes or --no"},
      {{"--port", "/tmp/kv-a=10.0.0", "ping"}, "10.0.0"},
      // {n} counts on each port: box 1 of both would share one file.
      {{"--port", "/tmp/kv-a", "--port", "/tmp/kv-b", "backup", "/tmp/backup-{n}.bin"},
       "every box needs a backup file of its own: put {port} into /tmp/backup-{n}.bin"},
      {{"--port", "/tmp/kv-a/tty", "--port", "/tmp/kv-b/tty", "backup", "/tmp/backup-{port}.bin"},
       "the ports /tmp/kv-a/tty and /tmp/kv-b/tty both end in tty"},
      // Every box given is compared: a comparison makes no copies.
      {{"--port", "/tmp/kv-a", "--copies", "2", "verify", "/tmp/box.img"},
       "verify compares every box it is given"},
  };
  for (const auto &c : cases) {
    const CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.says))) << run.err.toStdString();
  }
}

} // namespace
