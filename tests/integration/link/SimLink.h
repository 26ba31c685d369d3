#pragma once
// The engine wired to a running kelvabox-sim: the serial line is the simulator's
// pseudo-terminal (raw, 115200 8N1 through termios), UDP runs on loopback. The receive side
// works as the window's does: the event loop reports what the line has (a socket notifier, as
// the serial port's) and hands it to the engine's serial receive handler, and the line's
// descriptor wakes the engine's wait.

#include "link/kvtest.h"
#include "net/UdpSockUtil.h"
#include "tests/support/RecordingHost.h"

#include <QSocketNotifier>
#include <QString>

#include <memory>

class SimLink {
public:
  SimLink();
  ~SimLink();
  SimLink(const SimLink &) = delete;
  SimLink &operator=(const SimLink &) = delete;

  // Opens the simulator's serial link; false when it cannot be opened.
  bool OpenSerial(const QString &path);
  // Waits for the loader's Discover and attaches over the serial line; with overUdp the link
  // then moves to UDP, the box being at boxAddress:19286. True when the box answers SendNop
  // with the alive value afterwards.
  bool Attach(const QString &boxAddress, bool overUdp);

  std::unique_ptr<kelvaup::link::kv_context> link = std::make_unique<kelvaup::link::kv_context>();
  kelvaup::link::kv_context &ctx = *link;
  RecordingHost host;
  kelvaup::net::TUdpSockUtil sock;

private:
  void ReadSerial();
  int fd = -1;
  std::unique_ptr<QSocketNotifier> serialNotifier;
};

// A loopback address of this process's own for the simulated box.
QString OwnLoopbackAddress();
