// kelvaup-cli box after box (--repeat, --record) against simulated boxes that play a bench:
// every power-on the test gives (SIGUSR1, once the program says it waits for the next box)
// brings another box with an erased flash and the next MAC.
#include "station/BoxRecord.h"
#include "tests/support/BenchBoxes.h"
#include "tests/support/CliProcess.h"
#include "tests/support/Crc32Oracle.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

namespace {

using kelvaup::station::BoxRecordLine;
using kelvaup::station::ReadRecord;

constexpr int kBoxesMs = 300000; // several boxes on a loaded two-core machine

class Bench : public BenchBoxes {
protected:
  // Switches on the next box of a port each time the program asks for it, until `swaps` boxes
  // were swapped in; false when the program ended or went quiet first.
  static bool SwapBoxesWhenAsked(LiveCli &cli, const std::map<QString, SimProcess *> &byPort,
                                 int swaps) {
    for (int swapped = 0; swapped < swaps; ++swapped) {
      const QJsonObject asked = cli.waitFor(
          [](const QJsonObject &e) { return IsEvent(e, QStringLiteral("next-box")); }, kBoxesMs);
      if (asked.isEmpty())
        return false;
      const auto sim = byPort.size() == 1 ? byPort.begin()
                                          : byPort.find(asked[QStringLiteral("port")].toString());
      if (sim == byPort.end())
        return false;
      sim->second->powerCycle();
    }
    return true;
  }
  QList<QJsonObject> BoxEvents(const LiveCli &cli, const QString &port = {}) const {
    QList<QJsonObject> boxes;
    for (const QJsonObject &e : cli.events)
      if (IsEvent(e, QStringLiteral("box")) &&
          (port.isEmpty() || e[QStringLiteral("port")].toString() == port))
        boxes << e;
    return boxes;
  }
};

TEST_F(Bench, ThreeBoxesOneAfterAnotherAreFlashedAndRecorded) {
  SimProcess &sim = StartBox({"--mac", "02:4B:56:00:00:01"});
  LiveCli cli(
      {"--port", sim.linkPath(), "--repeat", "3", "--record", recordPath, "flash", imagePath});
  ASSERT_TRUE(SwapBoxesWhenAsked(cli, {{sim.linkPath(), &sim}}, 2));
  ASSERT_EQ(cli.finish(kBoxesMs), 0);

  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(FlashOfBox(sim, n).left(image.size()), image) << "box " << n;
  const QJsonObject result = cli.events.last();
  EXPECT_EQ(result["event"].toString(), "result");
  EXPECT_EQ(result["done"].toInt(), 3);
  EXPECT_EQ(result["failed"].toInt(), 0);

  const QString crc = QStringLiteral("%1").arg(
      uint32_t(
          crc32_z(0L, reinterpret_cast<const Bytef *>(image.constData()), size_t(image.size()))),
      8, 16, QLatin1Char('0'));
  const std::vector<BoxRecordLine> lines = ReadRecord(recordPath);
  ASSERT_EQ(lines.size(), 3u);
  const QList<QJsonObject> boxes = BoxEvents(cli);
  ASSERT_EQ(boxes.size(), 3);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const BoxRecordLine &line = lines[size_t(n - 1)];
    EXPECT_TRUE(line.time.isValid());
    EXPECT_EQ(line.port, sim.linkPath());
    EXPECT_EQ(line.model, "KV41");
    EXPECT_EQ(line.boxId, QStringLiteral("02:4B:56:00:00:0%1").arg(n)) << "each box its own MAC";
    EXPECT_EQ(line.job, "flash");
    EXPECT_EQ(line.image, "box.img");
    EXPECT_EQ(line.imageCrc32, crc) << "as zlib and crc32(1) give it";
    EXPECT_EQ(line.bytes, image.size());
    EXPECT_EQ(line.result, "ok");
    EXPECT_EQ(line.message, 147) << "the closing line's: Flashed ... bytes";
    EXPECT_TRUE(line.text.startsWith("Flashed")) << line.text.toStdString();
    // The event carries the same.
    const QJsonObject &box = boxes[n - 1];
    EXPECT_EQ(box["n"].toInt(), n);
    EXPECT_EQ(box["done"].toInt(), n);
    EXPECT_EQ(box["box_id"].toString(), line.boxId);
    EXPECT_EQ(box["image_crc32"].toString(), crc);
    EXPECT_EQ(box["text"].toString(), line.text);
  }
}

// --repeat 0 runs until Ctrl-C; the wait for the next box has no time-out and Ctrl-C ends it
// cleanly, with the counts and nothing counted for the box that never came.
TEST_F(Bench, CtrlCEndsTheWaitForTheNextBoxWithTheCounts) {
  SimProcess &sim = StartBox();
  LiveCli cli(
      {"--port", sim.linkPath(), "--repeat", "0", "--record", recordPath, "flash", imagePath});
  ASSERT_FALSE(cli.waitFor(
                      [](const QJsonObject &e) {
                        return IsEvent(e, "next-box", {{"n", 2}});
                      },
                      kBoxesMs)
                   .isEmpty());
  cli.interrupt();
  ASSERT_EQ(cli.finish(kBoxesMs), 130);
  const QJsonObject result = cli.events.last();
  EXPECT_EQ(result["failure_kind"].toString(), "user-stopped");
  EXPECT_EQ(result["done"].toInt(), 1);
  EXPECT_EQ(result["failed"].toInt(), 0);
  EXPECT_EQ(ReadRecord(recordPath).size(), 1u);
}

// One port's boxes all fail their check; the other port's are flashed whole, each port counts
// its own, and the run ends with 1.
TEST_F(Bench, AFailingPortLeavesTheOtherPortsBoxesAlone) {
  SimProcess &good = StartBox();
  SimProcess &bad = StartBox({"--crc-lie"});
  LiveCli cli({"--port", good.linkPath(), "--port", bad.linkPath(), "--repeat", "2", "--record",
               recordPath, "flash", imagePath});
  ASSERT_TRUE(SwapBoxesWhenAsked(cli, {{good.linkPath(), &good}, {bad.linkPath(), &bad}}, 2));
  ASSERT_EQ(cli.finish(kBoxesMs), 1);

  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(FlashOfBox(good, n).left(image.size()), image) << "box " << n;
    EXPECT_EQ(FlashOfBox(bad, n).left(image.size()), QByteArray(image.size(), '\xFF'))
        << "a box that failed its memory check has nothing written";
  }
  const QJsonObject result = cli.events.last();
  const QJsonArray rows = result["boxes"].toArray();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toObject()["done"].toInt(), 2);
  EXPECT_EQ(rows[0].toObject()["failed"].toInt(), 0);
  EXPECT_EQ(rows[1].toObject()["done"].toInt(), 0);
  EXPECT_EQ(rows[1].toObject()["failed"].toInt(), 2);
  EXPECT_EQ(BoxEvents(cli, bad.linkPath()).size(), 2);

  std::map<QString, QStringList> results;
  for (const BoxRecordLine &line : ReadRecord(recordPath))
    results[line.port] << line.result + ':' + QString::number(line.message);
  EXPECT_EQ(results[good.linkPath()], QStringList({"ok:147", "ok:147"}));
  EXPECT_EQ(results[bad.linkPath()], QStringList({"failed:21", "failed:21"}))
      << "the memory check's message";
}

// --copies 3 over two ports: both first boxes are on at the start, the port that asks first
// gets the third, and once the three are under way the other port asks for none. Exactly three
// boxes are flashed; the ports stopped because the copies were done have not failed.
TEST_F(Bench, CopiesOverTwoPortsAreExactlyTheBoxesAsked) {
  SimProcess &a = StartBox();
  SimProcess &b = StartBox();
  LiveCli cli({"--port", a.linkPath(), "--port", b.linkPath(), "--copies", "3", "--record",
               recordPath, "flash", imagePath});
  ASSERT_TRUE(SwapBoxesWhenAsked(cli, {{a.linkPath(), &a}, {b.linkPath(), &b}}, 1));
  ASSERT_EQ(cli.finish(kBoxesMs), 0);

  int flashed = 0;
  for (const SimProcess *sim : {&a, &b})
    for (int n = 1; n <= 2; ++n)
      flashed += FlashOfBox(*sim, n).left(image.size()) == image ? 1 : 0;
  EXPECT_EQ(flashed, 3);
  const QList<QJsonObject> boxes = BoxEvents(cli);
  ASSERT_EQ(boxes.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes[i]["result"].toString(), "ok");
    EXPECT_EQ(boxes[i]["copies_done"].toInt(), i + 1);
    EXPECT_EQ(boxes[i]["copies_left"].toInt(), 2 - i);
  }
  const QJsonObject result = cli.events.last();
  EXPECT_EQ(result["copies_done"].toInt(), 3);
  const QJsonArray rows = result["boxes"].toArray();
  ASSERT_EQ(rows.size(), 2);
  int done = 0;
  for (const QJsonValue &row : rows) {
    EXPECT_TRUE(row.toObject()["ok"].toBool()) << row.toObject()["text"].toString().toStdString();
    EXPECT_EQ(row.toObject()["failed"].toInt(), 0);
    done += row.toObject()["done"].toInt();
  }
  EXPECT_EQ(done, 3);
  EXPECT_EQ(ReadRecord(recordPath).size(), 3u);
}

// A box that fails is not one of the copies and its port goes on. Here the failing box takes
// the only copy at first, so the other port, still waiting for its first box, is stopped; the
// failure lets it take a box again, and that box is the copy.
TEST_F(Bench, AFailedBoxIsNoCopyAndAnotherPortTakesOne) {
  SimProcess &bad = StartBox({"--crc-lie"});
  SimProcess &good = StartBox({"--off"}); // its first box is not switched on yet
  LiveCli cli(
      {"--port", bad.linkPath(), "--port", good.linkPath(), "--copies", "1", "flash", imagePath});
  ASSERT_FALSE(cli.waitFor(
                      [&](const QJsonObject &e) {
                        return IsEvent(e, "next-box", {{"port", good.linkPath()}, {"n", 1}});
                      },
                      kBoxesMs)
                   .isEmpty());
  good.powerCycle();
  ASSERT_EQ(cli.finish(kBoxesMs), 1) << "a box failed";

  EXPECT_EQ(FlashOfBox(good, 1).left(image.size()), image);
  EXPECT_EQ(FlashOfBox(bad, 1).left(image.size()), QByteArray(image.size(), '\xFF'));
  const QList<QJsonObject> failed = BoxEvents(cli, bad.linkPath());
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0]["result"].toString(), "failed");
  EXPECT_EQ(failed[0]["copies_left"].toInt(), 1) << "a failed box is no copy";
  const QList<QJsonObject> copy = BoxEvents(cli, good.linkPath());
  ASSERT_EQ(copy.size(), 1);
  EXPECT_EQ(copy[0]["result"].toString(), "ok");
  EXPECT_EQ(copy[0]["n"].toInt(), 1) << "the port's first box, after it was resumed";
  EXPECT_EQ(copy[0]["copies_left"].toInt(), 0);

  const QJsonArray rows = cli.events.last()["boxes"].toArray();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toObject()["done"].toInt(), 0);
  EXPECT_EQ(rows[0].toObject()["failed"].toInt(), 1);
  EXPECT_TRUE(rows[1].toObject()["ok"].toBool())
      << "stopped once the copy was done: " << rows[1].toObject()["text"].toString().toStdString();
  EXPECT_EQ(rows[1].toObject()["done"].toInt(), 1);
  EXPECT_EQ(rows[1].toObject()["failed"].toInt(), 0);
}

// A box the record shows flashed with this image already is named before it is flashed again:
// without a terminal it is skipped unless --yes says go on.
TEST_F(Bench, ABoxFlashedWithTheImageBeforeIsNamedFirst) {
  SimProcess sim; // one box, switched off and on again: it keeps its MAC
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2", "--mac", "02:4B:56:00:00:01"}))
      << sim.error();
  ASSERT_EQ(RunCli({"--port", sim.linkPath(), "--record", recordPath, "flash", imagePath}).status,
            0);
  struct Row {
    const char *name;
    QStringList answer;
    int status;
    const char *result;
    int message;
  };
  const Row rows[] = {
      {"no one to ask", {}, 1, "failed", 186},
      {"--yes", {"--yes"}, 0, "ok", 147},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    LiveCli cli(QStringList{"--port", sim.linkPath(), "--record", recordPath} + row.answer +
                QStringList{"flash", imagePath});
    ASSERT_FALSE(cli.waitFor([](const QJsonObject &e) {
                      return IsEvent(e, "state", {{"state", "waiting-for-power-on"}});
                    })
                     .isEmpty());
    sim.powerCycle(); // its loader runs still: only a power-on brings a banner

    EXPECT_EQ(cli.finish(kBoxesMs), row.status);
    EXPECT_TRUE(std::any_of(cli.events.begin(), cli.events.end(), [](const QJsonObject &e) {
      return IsEvent(e, "flashed-before", {{"box_id", "02:4B:56:00:00:01"}, {"image", "box.img"}});
    })) << "the box is named as flashed before";
    const std::vector<BoxRecordLine> lines = ReadRecord(recordPath);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().result, row.result);
    EXPECT_EQ(lines.back().message, row.message) << lines.back().text.toStdString();
    EXPECT_EQ(lines.back().boxId, "02:4B:56:00:00:01");
  }
}

} // namespace

namespace {

QString ZlibCrc(const QByteArray &bytes) {
  const auto crc =
      crc32_z(0L, reinterpret_cast<const Bytef *>(bytes.constData()), size_t(bytes.size()));
  return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0'));
}

// The event of a port's box in the given phase: its status text, or (null) the image's upload
// under way.
bool InPhase(const QJsonObject &e, const QString &port, const char *status, qsizetype imageSize) {
  if (e[QStringLiteral("port")].toString() != port)
    return false;
  if (status)
    return IsEvent(e, QStringLiteral("status"), {{"text", QString::fromLatin1(status)}});
  return IsEvent(e, QStringLiteral("progress"), {{"total", imageSize}}) &&
         e[QStringLiteral("done")].toInteger() > 0 &&
         e[QStringLiteral("done")].toInteger() < imageSize;
}

// Ctrl-C, or a termination request, to kelvaup-cli alone while two boxes flash: each child is
// told to stop by the line on its input and stops after the step it is in; every port has its
// result, every box its line saying what its flash holds, and the line is true. Ctrl-C to the
// whole process group, as a terminal sends it, reaches the children twice (the signal and the
// line): still one stop each.
TEST_F(Bench, CtrlCAndSigtermStopEveryBoxAtItsNextSafePointWithItsLine) {
  const struct {
    const char *name;
    int signal;
    const char *status; // the phase the first port's box is in; null: the upload
    bool group;
  } rows[] = {
      {"Ctrl-C at the upload", SIGINT, nullptr, false},
      {"SIGTERM at the erase", SIGTERM, "erasing flash...", false},
      {"Ctrl-C at the copy", SIGINT, "box is flashing from its memory...", false},
      {"Ctrl-C to the group at the erase", SIGINT, "erasing flash...", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    sims.clear();
    QFile::remove(recordPath);
    // At the serial line's rate the upload takes seconds; every erase and copy step too.
    SimProcess &a = StartBox({"--line-rate", "--slow-ms", "700"});
    SimProcess &b = StartBox({"--line-rate", "--slow-ms", "700"});
    LiveCli cli({"--port", a.linkPath(), "--port", b.linkPath(), "--record", recordPath, "flash",
                 imagePath},
                row.group);
    ASSERT_FALSE(cli.waitFor(
                        [&](const QJsonObject &e) {
                          return InPhase(e, a.linkPath(), row.status, image.size());
                        },
                        kBoxesMs)
                     .isEmpty());
    cli.interrupt(row.signal);
    ASSERT_EQ(cli.finish(kBoxesMs), 130);

    QStringList resultsOfPorts;
    for (const QJsonObject &e : cli.events)
      if (IsEvent(e, QStringLiteral("result")) && e.contains(QStringLiteral("port")))
        resultsOfPorts << e[QStringLiteral("port")].toString();
    EXPECT_EQ(resultsOfPorts, QStringList({a.linkPath(), b.linkPath()}));
    EXPECT_EQ(cli.events.last()["failure_kind"].toString(), "user-stopped");
    const std::vector<BoxRecordLine> record = ReadRecord(recordPath);
    for (const SimProcess *sim : {&a, &b}) {
      SCOPED_TRACE(sim->linkPath().toStdString());
      const QList<QJsonObject> boxes = BoxEvents(cli, sim->linkPath());
      ASSERT_EQ(boxes.size(), 1);
      const QString holds = boxes[0]["box_holds"].toString();
      const QByteArray flash = FlashOfBox(*sim, 1).left(image.size());
      EXPECT_EQ(flash == image, holds.startsWith(QLatin1String("written")))
          << holds.toStdString() << ": " << boxes[0]["text"].toString().toStdString();
      // The first port's box was in its job: it stopped at a step's end, not at once.
      if (sim == &a) {
        EXPECT_FALSE(boxes[0]["text"].toString().startsWith(QLatin1String("Stopped: ")))
            << boxes[0]["text"].toString().toStdString();
      }
      if (holds == QLatin1String("nothing-written")) {
        EXPECT_EQ(flash, QByteArray(image.size(), '\xFF'));
      }
      EXPECT_EQ(boxes[0]["result"].toString(),
                flash == image && holds == QLatin1String("written-verified") ? "ok" : "stopped");
      EXPECT_EQ(
          std::count_if(record.begin(), record.end(),
                        [&](const BoxRecordLine &line) { return line.port == sim->linkPath(); }),
          1);
    }
  }
}

// A second Ctrl-C does not wait for the step that must not be cut: every child ends at once,
// and every box still has its line and its record line, the port its result.
TEST_F(Bench, ASecondCtrlCEndsAtOnceWithALineForEveryBox) {
  SimProcess &a = StartBox({"--slow-ms", "5000"});
  SimProcess &b = StartBox({"--slow-ms", "5000"});
  LiveCli cli(
      {"--port", a.linkPath(), "--port", b.linkPath(), "--record", recordPath, "flash", imagePath});
  ASSERT_FALSE(cli.waitFor(
                      [&](const QJsonObject &e) {
                        return InPhase(e, a.linkPath(), "erasing flash...", image.size());
                      },
                      kBoxesMs)
                   .isEmpty());
  cli.interrupt();
  ASSERT_FALSE(cli.waitFor([](const QJsonObject &e) {
                    return IsEvent(e, "message", {{"kind", "information"}});
                  })
                   .isEmpty());
  cli.interrupt();
  ASSERT_EQ(cli.finish(kBoxesMs), 130);
  for (const SimProcess *sim : {&a, &b}) {
    SCOPED_TRACE(sim->linkPath().toStdString());
    const QList<QJsonObject> boxes = BoxEvents(cli, sim->linkPath());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]["result"].toString(), "stopped");
    EXPECT_FALSE(boxes[0]["text"].toString().isEmpty());
  }
  EXPECT_EQ(ReadRecord(recordPath).size(), 2u);
  EXPECT_EQ(cli.events.last()["boxes"].toArray().size(), 2);
}

// A build replaces the image by rename while it is sent: the box gets the image the job opened,
// and the record names those bytes, not the file's new ones.
TEST_F(Bench, TheRecordNamesTheBytesSentWhenTheImageIsReplacedByRename) {
  SimProcess &sim = StartBox({"--line-rate"});
  LiveCli cli({"--port", sim.linkPath(), "--record", recordPath, "flash", imagePath});
  ASSERT_FALSE(cli.waitFor(
                      [&](const QJsonObject &e) {
                        return InPhase(e, sim.linkPath(), nullptr, image.size());
                      },
                      kBoxesMs)
                   .isEmpty());
  const QString next = imagePath + QStringLiteral(".tmp");
  ASSERT_TRUE(WriteWholeFile(next, QByteArray(image.size(), 'B')));
  ASSERT_EQ(std::rename(next.toLocal8Bit().constData(), imagePath.toLocal8Bit().constData()), 0);
  ASSERT_EQ(cli.finish(kBoxesMs), 0);

  EXPECT_EQ(FlashOfBox(sim, 1).left(image.size()), image);
  const std::vector<BoxRecordLine> lines = ReadRecord(recordPath);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].imageCrc32, ZlibCrc(image));
  EXPECT_EQ(lines[0].bytes, image.size());
  EXPECT_EQ(lines[0].bytesSent, image.size()) << "a whole flash sends every byte";
  EXPECT_EQ(lines[0].adapter, QString()) << "a pseudo-terminal has no adapter";
}

// A job file's bench for KV41 boxes, its first box a KV42: that box is stopped at its banner,
// before any loader byte, a failed box of the bench with "wrong-model" in its line and its
// record; the port goes on and flashes the next box. The job's name heads the plain output.
TEST_F(Bench, ABoxOfAnotherModelFailsAndThePortFlashesTheNext) {
  const QString jobPath = dir.filePath(QStringLiteral("job.json"));
  const QString sha256 =
      QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
  ASSERT_TRUE(WriteWholeFile(jobPath, QStringLiteral(R"({"name": "Order 17", "job": "flash",
      "image": "box.img", "sha256": "%1", "models": ["KV41"], "record": "bench.csv"})")
                                          .arg(sha256)
                                          .toUtf8()));
  SimProcess &sim = StartBox({"--first-banner", "KV42"});
  LiveCli cli({"--port", sim.linkPath(), "--repeat", "2", "--job", jobPath});
  ASSERT_TRUE(SwapBoxesWhenAsked(cli, {{sim.linkPath(), &sim}}, 1));
  EXPECT_EQ(cli.finish(kBoxesMs), 1) << "one box failed";

  const QList<QJsonObject> boxes = BoxEvents(cli);
  ASSERT_EQ(boxes.size(), 2);
  const std::vector<BoxRecordLine> lines = ReadRecord(recordPath);
  ASSERT_EQ(lines.size(), 2u);
  const struct {
    const char *model, *result, *failureKind;
    QString sha256;
  } rows[] = {{"KV42", "failed", "wrong-model", {}}, {"KV41", "ok", "", sha256}};
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const auto &row = rows[n - 1];
    const QJsonObject &box = boxes[n - 1];
    EXPECT_EQ(box["model"].toString(), row.model);
    EXPECT_EQ(box["result"].toString(), row.result);
    EXPECT_EQ(box["failure_kind"].toString(), row.failureKind);
    EXPECT_EQ(box["failed"].toInt(), 1) << "the KV42 is a failed box of the port";
    const BoxRecordLine &line = lines[size_t(n - 1)];
    EXPECT_EQ(line.model, row.model);
    EXPECT_EQ(line.result, row.result);
    EXPECT_EQ(line.failureKind, row.failureKind);
    EXPECT_EQ(line.imageSha256, row.sha256) << "the image as the job measured it";
  }
  EXPECT_EQ(lines[0].text, QStringLiteral("the box is a KV42; this job is for KV41"));
  EXPECT_EQ(lines[0].bytesSent, 0);
  EXPECT_EQ(cli.events.last()["done"].toInt(), 1);
  EXPECT_EQ(cli.events.last()["failed"].toInt(), 1);
  EXPECT_NE(FlashOfBox(sim, 1).left(image.size()), image);
  EXPECT_EQ(FlashOfBox(sim, 2).left(image.size()), image);
  ASSERT_EQ(sim.stop(), 0);
  EXPECT_EQ(sim.state()["uploads"].toInt(), 1) << "a loader for the KV41 alone";

  const CliRun plain = RunCli(
      {"--port", dir.filePath(QStringLiteral("no-such-port")), "--repeat", "2", "--job", jobPath});
  EXPECT_EQ(plain.status, 1);
  EXPECT_TRUE(plain.err.startsWith(QStringLiteral("Job: Order 17\n"))) << plain.err.toStdString();
}

// What cannot be the record is refused before any port opens (the port here does not exist:
// had it been opened, the run would fail otherwise), within 30 s and 200 MB.
TEST(BenchRecord, ATargetThatCannotBeTheRecordIsRefusedBeforeAnyPortOpens) {
  QTemporaryDir dir;
  const QString image = dir.filePath(QStringLiteral("box.img"));
  ASSERT_TRUE(WriteWholeFile(image, QByteArray(4096, 'i')));
  const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString folder = dir.filePath(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString binary = dir.filePath(QStringLiteral("binary.csv"));
  ASSERT_TRUE(WriteWholeFile(binary, QByteArray(1 << 20, '\0')));
  const struct {
    const char *name;
    QString target;
    const char *says;
  } rows[] = {
      {"a FIFO", fifo, "is not a file"},
      {"an endless device", QStringLiteral("/dev/full"), "is not a file"},
      {"a folder", folder, "is not a file"},
      {"a missing folder", dir.filePath(QStringLiteral("none/record.csv")), "does not exist"},
      // Read-only for every user, root too.
      {"a read-only file", QStringLiteral("/proc/sys/kernel/ostype"), "cannot be written"},
      {"no record", binary, "is no record"},
  };
  // Within 200 MB of data; the sanitizers' own shadow memory would not fit.
#if defined(__SANITIZE_ADDRESS__)
  const QStringList bounded;
#else
  const QStringList bounded{"prlimit", "--data=200000000"};
#endif
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const CliRun run = RunCli({"--port", dir.filePath(QStringLiteral("no-port")), "--record",
                               row.target, "--repeat", "2", "flash", image},
                              {}, bounded, 30000);
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(row.says))) << run.err.toStdString();
  }
}

} // namespace
