// The program opens the simulator's line with QSerialPort: settings, reading and writing, and
// opening again after a close must work on the pseudo-terminal; a pulled cable hangs the open
// line up.

#include "tests/support/SimProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <unistd.h>

namespace {

QByteArray readUntil(QSerialPort &port, const QByteArray &needle) {
  QByteArray received;
  for (int i = 0; i < 300 && !received.contains(needle); ++i) {
    port.waitForReadyRead(100);
    received += port.readAll();
  }
  return received;
}

// What poll and read see on a plain descriptor of the line.
struct LineView {
  QByteArray received;
  short revents = 0; // of the last poll that reported anything
};

// Polls and reads fd until seen(view) holds or 10 s passed.
LineView watchLine(int fd, const std::function<bool(const LineView &)> &seen) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  LineView view;
  while (!seen(view) && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
      continue;
    view.revents = p.revents;
    char buffer[256];
    if (const ssize_t got = ::read(fd, buffer, sizeof buffer); got > 0)
      view.received.append(buffer, got);
  }
  return view;
}

void configure(QSerialPort &port) {
  port.setBaudRate(115200);
  port.setDataBits(QSerialPort::Data8);
  port.setParity(QSerialPort::NoParity);
  port.setStopBits(QSerialPort::OneStop);
  port.setFlowControl(QSerialPort::NoFlowControl);
}

} // namespace

TEST(SimSerialPort, ProgramSideOpensTheLinkLikeASerialPort) {
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv); // the port's notifiers need one
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  {
    QSerialPort port(sim.linkPath());
    configure(port);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.clear();
    EXPECT_TRUE(readUntil(port, "V41\r").contains(QByteArray("Kelvabox K\0V41\r", 15)));
  }
  // Closed and opened again: the line is still there and the box still talks.
  QSerialPort port(sim.linkPath());
  configure(port);
  ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
  port.clear();
  ASSERT_TRUE(readUntil(port, "V41\r").contains("V41\r"));
  port.write("kelva");
  ASSERT_TRUE(port.waitForBytesWritten(5000));
  EXPECT_TRUE(readUntil(port, "ok\r").contains("ok\r"));
}

// As an unplugged USB serial adapter: the program's open line is hung up at once, the link goes,
// and the box itself runs on until it is stopped.
TEST(SimSerialPort, PulledCableHangsUpTheOpenLine) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  const int fd = ::open(QFile::encodeName(sim.linkPath()).constData(),
                        O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const auto banner = [](const LineView &v) { return v.received.contains("V41"); };
  ASSERT_TRUE(banner(watchLine(fd, banner))) << "the box talks on the line";

  sim.pullCable();

  const auto hungUp = [](const LineView &v) { return (v.revents & POLLHUP) != 0; };
  const LineView after = watchLine(fd, hungUp);
  EXPECT_TRUE(hungUp(after)) << "poll reported " << after.revents;
  // The kernel tells the hang-up to poll (the other end closed) a moment before it finishes it,
  // so a write just after may still go through; the line refuses writes once it is done.
  int error = 0;
  for (int tries = 0; tries < 500 && error == 0; ++tries) {
    if (::write(fd, "kelva", 5) < 0)
      error = errno;
    else
      ::usleep(10000);
  }
  EXPECT_EQ(error, EIO) << std::strerror(error);
  ::close(fd);
  const QFileInfo link(sim.linkPath());
  EXPECT_FALSE(link.exists() || link.isSymLink());
  EXPECT_TRUE(
      sim.waitForState([](const QJsonObject &s) { return s["cable_pulled"].toBool(); }, 10000));
  EXPECT_EQ(sim.stop(), 0) << sim.log().toStdString();
}
