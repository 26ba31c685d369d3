// Every open asks the driver for low latency; a driver that refuses (a pseudo-terminal does)
// leaves a port that still carries the bytes. An adapter that stays slow is told once per port.

#include "platform/ComPort.h"
#include "platform/SerialDevice.h"
#include "tests/support/PtyPair.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace kelvaup::platform;

namespace {

// Qt's serial port wants an application object.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_low_latency";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

int askedWith = -1;
bool answer = false;

bool RecordingRequest(int handle) {
  askedWith = handle;
  return answer;
}

// Puts RecordingRequest in for the test's time.
class LowLatency : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    EnsureApp();
    askedWith = -1;
    answer = GetParam();
    before = ReplaceLowLatencyRequest(RecordingRequest);
  }
  void TearDown() override { ReplaceLowLatencyRequest(before); }
  LowLatencyRequest before = nullptr;
};

} // namespace

TEST_P(LowLatency, IsAskedOnEveryOpenAndTheLineWorksWhateverTheAnswer) {
  PtyPair pty;
  ASSERT_FALSE(pty.slavePath.isEmpty());
  TComPort port;
  port.setPort(pty.slavePath);
  for (int open = 0; open < 2; ++open) {
    askedWith = -1;
    ASSERT_TRUE(port.open()) << port.openError().reason.toStdString();
    EXPECT_EQ(askedWith, port.handle()) << "open " << open;
    ASSERT_EQ(port.write("kelva", 5), 5);
    EXPECT_EQ(pty.readAll(5), QByteArray("kelva"));
    ASSERT_EQ(::write(pty.master, "ok\r", 3), 3);
    EXPECT_EQ(port.waitForEvents(evRxChar, 10000), unsigned(evRxChar));
    EXPECT_EQ(port.read(3), QByteArray("ok\r"));
    // A pseudo-terminal has no adapter whose latency could be told.
    EXPECT_TRUE(port.latencyAdvice().isEmpty());
    port.close();
  }
}

INSTANTIATE_TEST_SUITE_P(DriverAnswers, LowLatency, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Granted" : "Refused"; });

TEST(LowLatencyRequest, APseudoTerminalRefusesItHarmlessly) {
  EnsureApp();
  PtyPair pty;
  ASSERT_FALSE(pty.slavePath.isEmpty());
  TComPort port;
  port.setPort(pty.slavePath);
  ASSERT_TRUE(port.open());
  EXPECT_FALSE(RequestLowLatency(port.handle()));
  ASSERT_EQ(port.write("G4", 2), 2);
  EXPECT_EQ(pty.readAll(2), QByteArray("G4"));
}

namespace {

std::optional<int> SixteenMs(const QString &) {
  return 16;
}
std::optional<int> TwoMs(const QString &) {
  return 2;
}

} // namespace

// An adapter that holds answers for longer than the link can afford is told on the first open of
// its port only; one that is fast enough is never told.
TEST(AdapterLatency, IsToldOncePerPortWhenItCostsTime) {
  EnsureApp();
  PtyPair first;
  PtyPair second;
  ASSERT_FALSE(first.slavePath.isEmpty() || second.slavePath.isEmpty());
  const LatencyLookup before = ReplaceLatencyLookup(SixteenMs);
  TComPort port;
  const auto adviceOnOpen = [&port](const QString &path) {
    port.setPort(path);
    EXPECT_TRUE(port.open()) << path.toStdString();
    const QString advice = port.latencyAdvice();
    port.close();
    return advice;
  };
  const QString advice = adviceOnOpen(first.slavePath);
  EXPECT_TRUE(advice.contains(first.slavePath) && advice.contains(QStringLiteral("16 ms")))
      << advice.toStdString();
  EXPECT_TRUE(adviceOnOpen(first.slavePath).isEmpty()) << "told again";
  EXPECT_FALSE(adviceOnOpen(second.slavePath).isEmpty()) << "another port is told too";
  ReplaceLatencyLookup(TwoMs);
  PtyPair fast;
  EXPECT_TRUE(adviceOnOpen(fast.slavePath).isEmpty());
  ReplaceLatencyLookup(before);
}
