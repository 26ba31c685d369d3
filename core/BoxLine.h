#pragma once
// The session's side of the box link, as the engine reaches it: the line the packets go out on,
// the event every wait blocks on, whether the connection is still wanted, the log level, the
// user's choice of network and what the session showed last. The session that owns the link gives
// it (kv_context::line); a test that drives the link without a session gives its own.

#include "core/NetworkChoice.h"
#include "core/Shown.h"

#include <cstdint>

namespace kelvaup::platform {
class ReceiveEvent;
} // namespace kelvaup::platform

namespace kelvaup::net {
class TUdpSockUtil;
} // namespace kelvaup::net

namespace kelvaup::core {

class BoxLine {
public:
  virtual ~BoxLine() = default;

  // False once the connection was ended (Disconnect, a port that went away): every wait ends.
  virtual bool connected() const = 0;
  // The program is ending: every wait ends and nothing cleans up.
  virtual bool shuttingDown() const = 0;
  // A synchronous write to the serial line: the bytes that went out, or -1 when the port failed.
  virtual int serialWrite(const char *data, int count) = 0;
  // The UDP endpoint of the link.
  virtual net::TUdpSockUtil *udpSock() = 0;
  // Serial bytes or a datagram arriving end a wait on it.
  virtual platform::ReceiveEvent &receiveEvent() = 0;
  // Log lines above this level are left out (0 in normal use, 4 shows every byte). The uploads
  // lower it while thousands of blocks go out.
  virtual int32_t &logLevel() = 0;
  virtual const NetworkChoice &network() const = 0;
  // The status and progress the session showed last.
  virtual const Shown &shown() const = 0;
};

} // namespace kelvaup::core
