// The program opens the simulator's line with QSerialPort: settings, reading and writing, and
// opening again after a close must work on the pseudo-terminal.

#include "SimProcess.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <gtest/gtest.h>

namespace {

QByteArray readUntil(QSerialPort &port, const QByteArray &needle) {
  QByteArray received;
  for (int i = 0; i < 300 && !received.contains(needle); ++i) {
    port.waitForReadyRead(100);
    received += port.readAll();
  }
  return received;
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
