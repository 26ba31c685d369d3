/*
 * Lets a test run the real connection code without a window. The constructor creates the
 * application object first, then routes engine writes to the serial port and received characters
 * back to the connection. Incoming data is handled only while events are pumped, which RunUntil
 * does in turns of up to 20 ms.
 */
#include "tests/integration/session/SimConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace kelvaup::platform;

namespace {
QCoreApplication &App() {
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "test_connect_sim";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv); // socket and serial notifiers need one
  return app;
}
} // namespace

SimConnection::SimConnection() {
  App();
  host.isConnected = false;
  link.line = &host;
  port.wakes(host.receiveEvent());
  udp.Wakes(host.receiveEvent());
  host.udp = &udp;
  udp.SetCloseInactiveSockets(true);
  host.onSerialWrite = [this](const char *data, int count) { return port.write(data, count); };
  host.onDoEvents = [] { QCoreApplication::processEvents(); };
  connection.sleep = [](std::chrono::milliseconds) {};
  QObject::connect(&port, &TComPort::OnRxChar,
                   [this](int count) { connection.ComPortRxChar(count); });
}

bool SimConnection::RunUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool SimConnection::RunUntilReady(int timeoutMs) {
  // One of these endings is a failed attach, so callers still have to check the status text.
  static const QStringList endings{"Box attached and ready", "Box is in serial HTTP mode",
                                   "Box is in networked HTTP mode",
                                   "Box doesn't answer, attach aborted!"};
  return RunUntil([this] { return endings.contains(host.statusText); }, timeoutMs);
}
