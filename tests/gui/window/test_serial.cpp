// The serial port list and the serial line, exercised on a pseudo-terminal pair.
#include "platform/ComPort.h"
#include "platform/ReceiveEvent.h"
#include "platform/SerialPorts.h"
#include "tests/support/PtyPair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using namespace kelvaup::platform;

namespace {

bool waitFor(const std::function<bool()> &done) {
  const QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

TEST(SerialPorts, ExtraPathsFromTheEnvironmentAreMergedSortedAndUnique) {
  qputenv("KELVAUP_PORTS", "/tmp/zz-box::/tmp/aa-box,/tmp/mm-box:/tmp/zz-box,");
  const auto ports = ListSerialPorts();
  qunsetenv("KELVAUP_PORTS");
  ASSERT_TRUE(ports.has_value());
  EXPECT_EQ(ports->count(QStringLiteral("/tmp/zz-box")), 1);
  EXPECT_TRUE(ports->contains(QStringLiteral("/tmp/aa-box")));
  EXPECT_TRUE(ports->contains(QStringLiteral("/tmp/mm-box")));
  EXPECT_FALSE(ports->contains(QString()));
  QStringList sorted = *ports;
  sorted.sort();
  EXPECT_EQ(*ports, sorted);
}

class ComPortOnPty : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(pty.slavePath.isEmpty()) << "no pseudo-terminal available";
    // Holds the pseudo-terminal's number until the port is closed: after its peer vanished, the
    // port's close lets the number go with the device and removes Qt's lock file of its name
    // only after that, so another test's new pair could get the number in between and find the
    // name locked.
    holdsNumber = ::open(QFile::encodeName(pty.slavePath).constData(),
                         O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holdsNumber, 0);
    port.setPort(pty.slavePath);
    ASSERT_TRUE(port.open()) << pty.slavePath.toStdString() << ": "
                             << port.openError().reason.toStdString();
  }
  void TearDown() override {
    port.close();
    if (holdsNumber >= 0)
      ::close(holdsNumber);
  }
  PtyPair pty;
  int holdsNumber = -1;
  TComPort port;
};

TEST_F(ComPortOnPty, OpensWithTheLineSettingsOfTheBox) {
  termios t{};
  ASSERT_EQ(tcgetattr(port.handle(), &t), 0);
  EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
  EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(0));
  EXPECT_TRUE(port.purge());
}

TEST_F(ComPortOnPty, WritesReachThePeerAndTheCountIsReturned) {
  const QByteArray data("kelva\0\x0d\xff", 8);
  EXPECT_EQ(port.write(data.constData(), int(data.size())), data.size());
  EXPECT_EQ(pty.readAll(int(data.size())), data);
}

TEST_F(ComPortOnPty, ReceivedBytesArriveAsOneEventWithTheirCount) {
  QSignalSpy rx(&port, &TComPort::OnRxChar);
  const QByteArray banner("Kelvabox K\0V12\r", 15);
  ASSERT_EQ(::write(pty.master, banner.constData(), size_t(banner.size())), banner.size());
  ASSERT_TRUE(waitFor([&] { return port.inputCount() == banner.size() && !rx.isEmpty(); }));
  QCoreApplication::processEvents(); // a posted event may still be on its way
  int announced = 0;
  for (const auto &call : rx)
    announced = std::max(announced, call.at(0).toInt());
  EXPECT_EQ(announced, banner.size());
  EXPECT_EQ(port.read(port.inputCount()), banner);
}

// Once Qt has taken the bytes off the descriptor, only the event can end the box link's wait
// early; without it every received piece would cost the wait's whole pass.
TEST_F(ComPortOnPty, BytesTakenIntoTheInputBufferWakeTheLinksWait) {
  ReceiveEvent wake;
  ASSERT_TRUE(wake.create());
  port.close();
  port.wakes(wake);
  ASSERT_TRUE(port.open()) << "the port watches the event's descriptor from its open on";
  ASSERT_EQ(::write(pty.master, "ok\r\n", 4), 4);
  ASSERT_TRUE(waitFor([&] { return port.inputCount() == 4; }));
  EXPECT_TRUE(wake.wait(5000)) << "the wait slept through received bytes";
  port.close();
}

TEST_F(ComPortOnPty, AWriteThePeerDoesNotTakeStopsAtItsTimeOutWithThePartWritten) {
  // Nobody reads the master side: the pty fills up and one write runs into its time-out.
  const QByteArray chunk(1024, 'x');
  int written = int(chunk.size());
  for (int i = 0; i < 4096 && written == chunk.size(); ++i)
    written = port.write(chunk.constData(), int(chunk.size()));
  EXPECT_GE(written, 0);
  EXPECT_LT(written, chunk.size());
}

TEST_F(ComPortOnPty, OpensThroughASymlinkAsTheSimulatedBoxOffersIt) {
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("box"));
  ASSERT_TRUE(QFile::link(pty.slavePath, link));
  TComPort second;
  second.setPort(link);
  port.close();
  ASSERT_TRUE(second.open());
  EXPECT_EQ(second.write("ok", 2), 2);
  EXPECT_EQ(pty.readAll(2), QByteArray("ok"));
}

TEST_F(ComPortOnPty, AClosedPortWritesNothing) {
  port.close();
  EXPECT_EQ(port.write("x", 1), -1);
  EXPECT_EQ(port.handle(), -1);
}

// A pulled adapter hangs the line up, as closing the pty's other side does: the port tells it
// once, as its own event rather than as a line error, and every write fails from then on.
TEST_F(ComPortOnPty, AVanishedPeerIsToldOnceAsGone) {
  QSignalSpy gone(&port, &TComPort::OnGone);
  QSignalSpy errors(&port, &TComPort::OnError);
  pty.closeMaster();
  ASSERT_TRUE(waitFor([&] { return !gone.isEmpty(); }));
  EXPECT_TRUE(port.gone());
  EXPECT_EQ(port.write("x", 1), -1);
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(gone.size(), 1);
  EXPECT_TRUE(errors.isEmpty());
  port.close();
  EXPECT_TRUE(port.gone()) << "the reason must outlive the close that ends the connection";
}

TEST_F(ComPortOnPty, AWriteToAVanishedPeerToldGoneAtOnce) {
  QSignalSpy gone(&port, &TComPort::OnGone);
  pty.closeMaster();
  EXPECT_EQ(port.write("kelva", 5), -1);
  EXPECT_TRUE(port.gone());
  ASSERT_TRUE(waitFor([&] { return !gone.isEmpty(); }));
}

// "sims/box1" is that path below the current folder, not a device under /dev/.
TEST_F(ComPortOnPty, ANameWithASlashIsAPathAsGiven) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sims")));
  ASSERT_TRUE(QFile::link(pty.slavePath, dir.filePath(QStringLiteral("sims/box1"))));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  TComPort relative;
  relative.setPort(QStringLiteral("sims/box1"));
  port.close();
  const bool opened = relative.open();
  QDir::setCurrent(before);
  ASSERT_TRUE(opened) << relative.openError().reason.toStdString();
  EXPECT_EQ(relative.port(), QStringLiteral("sims/box1"));
  EXPECT_EQ(relative.write("ok", 2), 2);
  EXPECT_EQ(pty.readAll(2), QByteArray("ok"));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
