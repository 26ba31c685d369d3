// The bench engine against simulated boxes that play a bench (every power-on brings another
// box with an erased flash and the next MAC), heard through its listener as a front end hears
// it: the test is the technician who switches on a box whenever a port asks for one.
#include "station/BenchEngine.h"
#include "station/RecordStore.h"
#include "tests/support/BenchBoxes.h"
#include "tests/support/CliProcess.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using kelvaup::station::BenchEngine;
using kelvaup::station::BenchListener;
using kelvaup::station::BenchRun;
using kelvaup::station::BoxRecordLine;
using kelvaup::station::CsvRecord;
using kelvaup::station::PortState;
using kelvaup::station::ReadRecord;

constexpr int kBoxesMs = 300000; // several boxes on a loaded two-core machine

struct Listener final : BenchListener {
  void childEvent(int port, const QJsonObject &event) override {
    if (event[QStringLiteral("event")].toString() == QLatin1String("model"))
      ++banners[port];
    if (onEvent)
      onEvent(port, event);
  }
  void portChanged(int) override {}
  void waitingForBox(int port, int n, bool again) override {
    asked.push_back({port, n, again});
    if (onAsked)
      onAsked(port);
  }
  void boxEnded(int port, const QJsonObject &box, bool notNeeded) override {
    boxes.push_back({port, box, notNeeded});
  }
  void flashedBefore(int, const BoxRecordLine &) override {}
  bool flashAgain(int, const BoxRecordLine &) override { return true; }
  void recordProblem(const QString &text) override { problems << text; }
  void finished() override { over = true; }

  struct Asked {
    int port, n;
    bool again;
  };
  struct Ended {
    int port;
    QJsonObject box;
    bool notNeeded;
  };
  std::vector<Asked> asked;
  std::vector<Ended> boxes;
  std::map<int, int> banners;
  QStringList problems;
  bool over = false;
  std::function<void(int)> onAsked;
  std::function<void(int, const QJsonObject &)> onEvent;
};

class Engine : public BenchBoxes {
protected:
  Engine() : BenchBoxes(24 * 1024) {}
  void SetUp() override {
    NeedApplication();
    BenchBoxes::SetUp();
  }
  BenchRun Run(const QStringList &ports) const {
    BenchRun run;
    for (const QString &port : ports)
      run.ports.push_back({port, {}});
    run.job.command = QStringLiteral("flash");
    run.job.file = imagePath;
    run.options.cli = CliPath();
    run.options.switchOnWaitS = 60;
    return run;
  }
};

// Three ports with boxes (one port's boxes refuse their attach), a port that cannot serve,
// three boxes a port and four copies over all: a new box is switched on whenever a port asks.
// No port asks for a box number twice but to have the same box switched on again, every box
// that spoke has its one line and its record line, the copies are exactly the boxes flashed,
// and the ports still waiting when the copies are reached are stopped without a box.
TEST_F(Engine, CopiesOverPortsAccountForEverySwitchedOnBox) {
  SimProcess &a = StartBox();
  SimProcess &b = StartBox();
  SimProcess &refusing = StartBox({"--refuse-attach"});
  const QString missing = dir.filePath(QStringLiteral("no-such-port"));
  BenchRun run = Run({a.linkPath(), b.linkPath(), refusing.linkPath(), missing});
  run.options.boxesPerPort = 3;
  run.options.copies = 4;
  CsvRecord record(recordPath);
  ASSERT_FALSE(record.open());
  Listener heard;
  std::vector<SimProcess *> byPort{&a, &b, &refusing};
  std::map<int, int> switchedOn;
  heard.onAsked = [&](int port) {
    ++switchedOn[port];
    byPort[size_t(port)]->powerCycle();
  };
  BenchEngine engine(run, &record, heard);
  engine.start();
  ASSERT_TRUE(PumpUntil([&] { return heard.over; }, kBoxesMs));

  std::set<std::pair<int, int>> askedFor;
  for (const Listener::Asked &asked : heard.asked)
    EXPECT_TRUE(askedFor.insert({asked.port, asked.n}).second || asked.again)
        << "port " << asked.port << " asked twice for box " << asked.n;
  std::map<int, int> lines;
  int flashed = 0;
  for (const Listener::Ended &ended : heard.boxes) {
    ++lines[ended.port];
    const QString result = ended.box[QStringLiteral("result")].toString();
    flashed += result == QLatin1String("ok") ? 1 : 0;
    if (ended.port == 2 && !ended.notNeeded) {
      EXPECT_EQ(result, QStringLiteral("failed"));
    }
  }
  EXPECT_EQ(flashed, 4);
  // The simulator's boxes with the image: one box more a port than it switched on.
  int withImage = 0;
  for (int port = 0; port < 3; ++port)
    for (int n = 1; n <= switchedOn[port] + 1; ++n)
      withImage += FlashOfBox(*byPort[size_t(port)], n).left(image.size()) == image ? 1 : 0;
  EXPECT_EQ(withImage, 4);
  EXPECT_EQ(engine.copiesDone(), 4);
  for (int port = 0; port < 3; ++port)
    EXPECT_EQ(lines[port], heard.banners[port]) << "port " << port << ": every box that spoke";
  EXPECT_EQ(ReadRecord(recordPath).size(), heard.boxes.size());
  EXPECT_EQ(engine.ports()[3].state, PortState::CannotServe);
  EXPECT_TRUE(engine.ports()[3].reason.contains(missing)) << engine.ports()[3].reason.toStdString();
  EXPECT_EQ(lines[3], 0);
  for (int port = 0; port < 3; ++port) {
    EXPECT_EQ(engine.ports()[size_t(port)].state, PortState::Done) << port;
    EXPECT_EQ(engine.ports()[size_t(port)].stopped, 0) << port << ": not stopped, only done";
  }
  EXPECT_TRUE(heard.problems.isEmpty()) << heard.problems.join('\n').toStdString();
}

// The engine's stop reaches each child as the line on its input: a box in its job stops at its
// next safe point, a box waiting for its next one at once; each line says what its box holds.
TEST_F(Engine, StopReachesEveryChildAsTheLineOnItsInput) {
  SimProcess &a = StartBox({"--slow-ms", "700"});
  SimProcess &b = StartBox();
  BenchRun run = Run({a.linkPath(), b.linkPath()});
  CsvRecord record(recordPath);
  ASSERT_FALSE(record.open());
  Listener heard;
  std::unique_ptr<BenchEngine> engine;
  heard.onEvent = [&](int port, const QJsonObject &event) {
    if (port == 0 && event[QStringLiteral("event")].toString() == QLatin1String("status") &&
        event[QStringLiteral("text")].toString() == QLatin1String("erasing flash..."))
      engine->stop();
  };
  engine = std::make_unique<BenchEngine>(run, &record, heard);
  engine->start();
  ASSERT_TRUE(PumpUntil([&] { return heard.over; }, kBoxesMs));

  ASSERT_EQ(heard.boxes.size(), 2u) << "one box each; port b's next one was never switched on";
  for (const Listener::Ended &ended : heard.boxes) {
    const QString holds = ended.box[QStringLiteral("box_holds")].toString();
    const QByteArray flash =
        FlashOfBox(*std::vector<SimProcess *>{&a, &b}[size_t(ended.port)], 1).left(image.size());
    EXPECT_EQ(flash == image, holds.startsWith(QLatin1String("written"))) << holds.toStdString();
    if (ended.port == 0) {
      EXPECT_EQ(ended.box[QStringLiteral("result")].toString(), QStringLiteral("stopped"));
    }
  }
  for (const auto &view : engine->ports()) {
    EXPECT_EQ(view.state, PortState::Stopped);
    EXPECT_EQ(view.failed, 0) << "a stopped box has not failed";
  }
}

// Two boxes compared with the image, one holding it and one differing in a byte: the one is
// ok, the other differs, counted apart from failed in the counts and the record, and neither box
// had anything written.
TEST_F(Engine, VerifyRecordsTheBoxThatDiffersApartFromFailed) {
  QByteArray changed = image;
  changed[image.size() / 2] = char(~changed[image.size() / 2]);
  const QString held = dir.filePath(QStringLiteral("held.bin"));
  const QString differing = dir.filePath(QStringLiteral("differing.bin"));
  ASSERT_TRUE(WriteWholeFile(held, image));
  ASSERT_TRUE(WriteWholeFile(differing, changed));
  std::vector<std::unique_ptr<SimProcess>> boxes;
  for (const QString &flash : {held, differing}) {
    boxes.push_back(std::make_unique<SimProcess>());
    ASSERT_TRUE(
        boxes.back()->start({"--model", "KV41", "--banner-every", "0.2", "--flash-image", flash}))
        << boxes.back()->error();
  }
  BenchRun run = Run({boxes[0]->linkPath(), boxes[1]->linkPath()});
  run.job.command = QStringLiteral("verify");
  run.options.boxesPerPort = 1;
  CsvRecord record(recordPath);
  ASSERT_FALSE(record.open());
  Listener heard;
  BenchEngine engine(run, &record, heard);
  engine.start();
  ASSERT_TRUE(PumpUntil([&] { return heard.over; }, kBoxesMs));

  ASSERT_EQ(heard.boxes.size(), 2u);
  const struct {
    const char *result;
    int done, differs;
    const QByteArray &flash;
  } expected[] = {{"ok", 1, 0, image}, {"differs", 0, 1, changed}};
  for (const Listener::Ended &ended : heard.boxes) {
    const auto &want = expected[ended.port];
    SCOPED_TRACE(want.result);
    EXPECT_EQ(ended.box[QStringLiteral("result")].toString(), QLatin1String(want.result));
    EXPECT_EQ(ended.box[QStringLiteral("differs")].toInt(), want.differs);
    const auto &view = engine.ports()[size_t(ended.port)];
    EXPECT_EQ(view.done, want.done);
    EXPECT_EQ(view.differs, want.differs);
    EXPECT_EQ(view.failed, 0) << "a box that differs is no failure";
    EXPECT_EQ(view.state, PortState::Done);
    EXPECT_EQ(boxes[size_t(ended.port)]->flash().left(image.size()), want.flash);
    EXPECT_EQ(boxes[size_t(ended.port)]
                  ->state()[QStringLiteral("received")][QStringLiteral("ram_bytes")]
                  .toInteger(),
              0)
        << "nothing of the image was sent";
  }
  const std::vector<BoxRecordLine> lines = ReadRecord(recordPath);
  ASSERT_EQ(lines.size(), 2u);
  QStringList results;
  for (const BoxRecordLine &line : lines) {
    EXPECT_EQ(line.job, QStringLiteral("verify"));
    results << line.result;
  }
  results.sort();
  EXPECT_EQ(results, (QStringList{"differs", "ok"}));
}

} // namespace
