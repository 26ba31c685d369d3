// How a session's job ends when the user is asked or stops it: the time at a question is no
// part of the job's time, and a stop during a step that must not be cut comes at that step's
// end, with nothing after it run or told as a failure.
#include "tests/support/FreshState.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestFiles.h"

#include "link/linkclock.h"
#include "session/BoxSession.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvaup::core;
using namespace kelvaup::session;
using kelvaup::link::LinkTime;
using kelvaup::link::SetLinkClock;

namespace {

LinkTime::duration moved{};
LinkTime MovedClock() {
  return std::chrono::steady_clock::now() + moved;
}

// Answers Yes, and the clock moves on 20 s while the user thinks.
class SlowAnswers : public RecordingHost {
public:
  bool askYesNo(Question id, const QString &text, MessageKind kind) override {
    RecordingHost::askYesNo(id, text, kind);
    moved += std::chrono::seconds(20);
    return true;
  }
};

class SessionEndings : public FreshStateTest {
protected:
  void SetUp() override {
    FreshStateTest::SetUp();
    NeedApplication();
    SetLinkClock(MovedClock);
  }
  void TearDown() override {
    if (session.connected())
      session.Disconnect();
    SetLinkClock(nullptr);
    moved = {};
    FreshStateTest::TearDown();
  }
  // A KV41 switched on and attached over the serial line.
  void Ready(SimProcess &sim, const QStringList &options = {}) {
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV41", "--banner-every", "0.2"} + options))
        << sim.error();
    host.onDoEvents = [] { QCoreApplication::processEvents(); };
    session.Connection.sleep = [](std::chrono::milliseconds) {};
    ASSERT_TRUE(session.Connect(sim.linkPath(), {}, {}));
    ASSERT_TRUE(PumpUntil([&] {
      return !host.sessionStates.empty() &&
             host.sessionStates.back().first == SessionState::ReadyPacket;
    })) << host.statusText.toStdString();
    host.log.clear();
  }
  // How often the simulator was given a box link command.
  static int Count(const SimProcess &sim, const char *command) {
    return sim.state()["commands"].toObject()[QLatin1String(command)].toInt();
  }

  SlowAnswers host;
  BoxSession session{host};
};

TEST_F(SessionEndings, AJobsTimeLeavesOutTheTimeAtItsQuestion) {
  SimProcess sim;
  ASSERT_NO_FATAL_FAILURE(Ready(sim));

  const JobResult result = session.run(BoxJob::Erase);

  ASSERT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
  ASSERT_EQ(host.questionIds, std::vector<Question>{Question::EraseConfirm});
  EXPECT_LT(result.facts.milliseconds, 20000) << result.closingLine.toStdString();
  EXPECT_GE(result.facts.milliseconds, 0);
  EXPECT_EQ(result.facts.holds, BoxHolds::Erased);
  EXPECT_TRUE(result.closingLine.endsWith(QStringLiteral(" s")));
  EXPECT_FALSE(result.closingLine.contains(QStringLiteral("min")));
}

// The stop is asked for while the box erases before the copy, or while it copies: it comes at
// the end of that step; the next one never starts and fails nowhere.
TEST_F(SessionEndings, AStopDuringAnUncutStepComesAtItsEndAndNothingAfterItIsTold) {
  const struct {
    const char *status; // the step's status when the stop is asked for
    const char *held;   // the command of the step that held the stop
    const char *after;  // the next step's command, and how often the box was given it
    int afterCount;
    JobStep step;
    BoxHolds holds;
  } cases[] = {
      {"erasing flash...", "EraseFlash", "CopyToFlash", 0, JobStep::Erase, BoxHolds::PartlyWritten},
      {"box is flashing from its memory...", "CopyToFlash", "CalcCrc32", 1, JobStep::Copy,
       BoxHolds::Written},
  };
  QTemporaryDir dir;
  const QString image = dir.filePath(QStringLiteral("kv.img"));
  ASSERT_TRUE(WriteWholeFile(image, QByteArray(64 * 1024, '\x3c')));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    SimProcess sim;
    ASSERT_NO_FATAL_FAILURE(Ready(sim, {"--slow-ms", "300"}));
    host.messages.clear();
    bool held = false;
    host.onDoEvents = [&] {
      QCoreApplication::processEvents();
      if (!held && host.statusText == QLatin1String(c.status))
        held = session.stop();
    };

    const JobResult result = session.run(BoxJob::Flash, image);

    ASSERT_TRUE(held) << "the stop was not held for the step's end";
    EXPECT_EQ(result.facts.failure, FailureKind::UserStopped);
    EXPECT_EQ(result.facts.step, c.step);
    EXPECT_EQ(result.facts.holds, c.holds);
    ASSERT_TRUE(sim.waitForState([&](const QJsonObject &state) {
      return state["commands"].toObject()[QLatin1String(c.held)].toInt() == 1;
    }));
    EXPECT_EQ(Count(sim, c.after), c.afterCount);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front().text.toStdString();
    for (const QString &line : host.lines())
      EXPECT_FALSE(line.contains(QStringLiteral("ERROR"))) << line.toStdString();
    EXPECT_TRUE(result.closingLine.startsWith(QStringLiteral("Stopped on KV41")))
        << result.closingLine.toStdString();
    EXPECT_FALSE(session.connected());
  }
}

// The KV41's boot ROM gets 3 s after "loading instr. file" before the loader goes up: a stop then
// ends the connection at once, and no loader byte follows it.
TEST_F(SessionEndings, AStopDuringTheLoaderUploadPauseIsNoticedAtOnce) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  bool stopped = false;
  host.onDoEvents = [&] {
    QCoreApplication::processEvents();
    if (!stopped && host.statusText == QStringLiteral("initiating flash-loader upload...")) {
      stopped = true;
      session.stop();
    }
  };
  ASSERT_TRUE(session.Connect(sim.linkPath(), {}, {}));

  ASSERT_TRUE(PumpUntil([&] { return stopped && !session.connected(); }))
      << "status: " << host.statusText.toStdString();
  EXPECT_NE(host.statusText, QStringLiteral("uploading flash-loader..."));
  EXPECT_TRUE(host.messages.empty()) << host.messages.front().text.toStdString();
  EXPECT_EQ(sim.state()["boot"].toObject()["received"].toInt(), 0);
}

} // namespace
