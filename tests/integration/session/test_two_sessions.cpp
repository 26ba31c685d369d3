// Two sessions in one process, each given its inputs directly (no window, no dialogs of a
// window): a box in serial HTTP mode and a packet box over UDP connect at the same time, run
// their jobs, and the first runs again. Neither sees the other's model, link, loader, log level
// or options. The UDP box needs a network namespace, so root.
#include "tests/support/BoxNetwork.h"
#include "tests/support/FreshState.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestFiles.h"

#include "session/BoxSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvaup::core;
using namespace kelvaup::session;

namespace {

// A front end of its own and the session it drives; the boot dialogue's pauses are skipped.
struct Station {
  // onDoEvents runs the event loop of the whole application, so while one session waits in it, the
  // other's pending events are handled as well.
  Station() {
    host.onDoEvents = [] { QCoreApplication::processEvents(); };
    session.Connection.sleep = [](std::chrono::milliseconds) {};
  }
  // The latest state reported to the host. Before the first report it counts as Closed, so the
  // function can be polled from the start.
  SessionState state() const {
    return host.sessionStates.empty() ? SessionState::Closed : host.sessionStates.back().first;
  }
  // Gives -1 for an empty log. A result of 0 therefore also proves that something was logged, not
  // only that nothing above level 0 was.
  int highestLogLevel() const {
    int highest = -1;
    for (const auto &call : host.log)
      highest = std::max(highest, call.level);
    return highest;
  }
  bool logShows(const char *text) const {
    return host.lines().join(QLatin1Char('\n')).contains(QLatin1String(text));
  }
  // host has to stay above session: members are built in this order and destroyed in reverse, so
  // the session finds its host alive at both ends.
  RecordingHost host;
  BoxSession session{host};
};

// Handles events until done() holds or 60 seconds have passed. The final call decides the result,
// so a condition met in the last round still counts; done() is called repeatedly and must have no
// side effects.
bool PumpUntil(const std::function<bool()> &done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// i * 31 alone repeats every 256 bytes; the i >> 9 term changes every 512, so blocks stored in the
// wrong place show up. With seed 1, byte 0 is 1 but byte 512 is 0. Different seeds keep the images
// apart.
QByteArray Image(qsizetype size, int seed) {
  QByteArray image(size, 0);
  for (qsizetype i = 0; i < size; ++i)
    image[i] = char((i * 31 + seed) ^ (i >> 9));
  return image;
}

QJsonObject ConfigBlock(const SimProcess &sim) {
  return sim.state()["loader"].toObject()["config_block"].toObject();
}

class TwoSessions : public FreshStateTest {};

TEST_F(TwoSessions, EachKeepsItsModelLinkLoaderLogLevelAndOptions) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to put the UDP box in a network namespace";
  NeedApplication();
  BoxNetwork net;
  ASSERT_TRUE(net.Up()) << net.error().toStdString();
  ASSERT_TRUE(net.EnterPc()) << net.error().toStdString();
  SimProcess serialBox, udpBox;
  ASSERT_TRUE(serialBox.start({"--model", "KV43", "--banner-every", "0.2"})) << serialBox.error();
  // The namespace must be set before start, as it decides where the new process runs.
  udpBox.setNetworkNamespace(net.boxNamespace());
  ASSERT_TRUE(
      udpBox.start({"--model", "KV41", "--banner-every", "0.2", "--ip", BoxNetwork::boxAddress(),
                    "--udp-port", "19286", "--udp-peer-port", "19286"}))
      << udpBox.error();

  Station a, b;
  // Both options are set on one session only and before Connect, because the recovery option
  // travels inside the loader that is uploaded while connecting.
  a.session.Box.recoverBadSectors = true;
  b.session.setLogLevel(2);
  const NetworkChoice serialOnly{false, GivenAddress::Of(QStringLiteral("10.0.0.15")), {}};
  const NetworkChoice overUdp{true, GivenAddress::Of(BoxNetwork::boxAddress()),
                              GivenAddress::Of(BoxNetwork::pcAddress())};
  // Both connects are issued before any events are pumped, so the two boot dialogues overlap in
  // one event loop instead of running one after the other.
  ASSERT_TRUE(a.session.Connect(serialBox.linkPath(), serialOnly, {}));
  ASSERT_TRUE(b.session.Connect(udpBox.linkPath(), overUdp, {BoxNetwork::pcAddress()}));
  ASSERT_TRUE(PumpUntil([&] {
    // Both must be ready in the same round: a session that fell back while the other was booting
    // would not pass.
    return a.state() == SessionState::ReadySerialHttp && b.state() == SessionState::ReadyPacket;
  })) << a.host.statusText.toStdString()
      << " / " << b.host.statusText.toStdString();

  EXPECT_EQ(a.session.Connection.BoxType, QStringLiteral("KV43"));
  EXPECT_EQ(b.session.Connection.BoxType, QStringLiteral("KV41"));
  EXPECT_FALSE(a.session.Link.udp_mode);
  EXPECT_TRUE(b.session.Link.udp_mode);
  // The image filter follows the model, so a shared profile would show the same pattern in both
  // sessions.
  EXPECT_TRUE(a.session.Box.imageFilter.contains(QLatin1String("*.nfi")));
  EXPECT_TRUE(b.session.Box.imageFilter.contains(QLatin1String("*.bin")));
  // Each loader carries its own session's address and option.
  EXPECT_EQ(ConfigBlock(serialBox)["box_ip"].toString(), QStringLiteral("10.0.0.15"));
  EXPECT_TRUE(ConfigBlock(serialBox)["recover_bad_sectors"].toBool());
  EXPECT_TRUE(a.logShows("Enabled recovery of bad sectors"));
  EXPECT_FALSE(b.logShows("Enabled recovery of bad sectors"));

  QTemporaryDir dir;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a lambda that
  // returns a path.
  const auto imageFile = [&](const QByteArray &image, const char *name) {
    const QString path = dir.filePath(QLatin1String(name));
    EXPECT_TRUE(WriteWholeFile(path, image));
    return path;
  };
  // The second image for the serial box is shorter than the first, 20000 bytes against 30000, so
  // remains of the first would be seen when the whole flash is compared.
  const QByteArray firstA = Image(30000, 1), imageB = Image(0x10000, 2), secondA = Image(20000, 3);
  const JobResult flashedA = a.session.run(BoxJob::Flash, imageFile(firstA, "a1.img"));
  EXPECT_EQ(flashedA.status, JobStatus::Succeeded) << flashedA.failure.toStdString();
  EXPECT_EQ(serialBox.flash(), firstA);

  const JobResult flashedB = b.session.run(BoxJob::Flash, imageFile(imageB, "b.img"));
  EXPECT_EQ(flashedB.status, JobStatus::Succeeded) << flashedB.failure.toStdString();
  // Just the first 65536 bytes are compared, so what the flash holds behind the image does not
  // matter. The backup below is compared in the same way.
  EXPECT_EQ(udpBox.flash().left(imageB.size()), imageB);
  const QString backup = dir.filePath(QStringLiteral("b-backup.bin"));
  const JobResult savedB = b.session.run(BoxJob::Backup, backup);
  EXPECT_EQ(savedB.status, JobStatus::Succeeded) << savedB.failure.toStdString();
  QFile saved(backup);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().left(imageB.size()), imageB);

  // This runs after both jobs of the other session, so anything they had changed in the first
  // session's link or model would show here.
  const JobResult againA = a.session.run(BoxJob::Flash, imageFile(secondA, "a2.img"));
  EXPECT_EQ(againA.status, JobStatus::Succeeded) << againA.failure.toStdString();
  EXPECT_EQ(serialBox.flash(), secondA);

  // The log levels stayed each session's own: the second's packet trace never reached the first.
  EXPECT_EQ(a.highestLogLevel(), 0);
  EXPECT_EQ(b.highestLogLevel(), 2);
  EXPECT_TRUE(b.logShows("server: received packet with OpCode"));
  // Both are closed before either is checked, so closing the second must not bring the first back.
  a.session.Disconnect();
  b.session.Disconnect();
  EXPECT_FALSE(a.session.connected());
  EXPECT_FALSE(b.session.connected());
}

} // namespace
