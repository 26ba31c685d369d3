#pragma once
// A front end wired to a running kelvabox-sim the way the window is: the simulator's
// pseudo-terminal as the serial port, the boot console on its receive events, the real UDP
// component; the boot dialogue's pauses skipped.

#include "core/BoxState.h"
#include "link/context.h"
#include "net/UdpSockUtil.h"
#include "platform/ComPort.h"
#include "session/BoxConnection.h"
#include "tests/support/RecordingHost.h"

#include <QString>

#include <functional>

class SimConnection {
public:
  SimConnection();

  // Pumps events until done() holds or timeoutMs passed; true when it held.
  bool RunUntil(const std::function<bool()> &done, int timeoutMs = 60000);
  // Pumps events until the status shows one of the texts that end the boot dialogue.
  bool RunUntilReady(int timeoutMs = 60000);

  RecordingHost host;
  kelvaup::platform::TComPort port;
  kelvaup::net::TUdpSockUtil udp;
  kelvaup::core::BoxState box; // the box's profile, loader and options, as a session keeps them
  kelvaup::link::kv_context link;
  kelvaup::session::BoxConnection connection{host, port, box, link};
};
