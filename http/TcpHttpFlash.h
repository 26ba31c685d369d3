#pragma once
// The HTTP upload of an image to the box's second-stage loader over TCP, for a box that
// answered on the network when it entered HTTP mode. Runs from the Flash button to its end,
// tells the user every outcome itself and returns it for front ends that need more.

#include "core/JobResult.h"

#include <cstdint>

namespace kelvaup::core {
struct JobContext;
} // namespace kelvaup::core

namespace kelvaup::platform {
class TComPort;
} // namespace kelvaup::platform

namespace kelvaup::http {

class TcpClient;

// The second-stage loader listens on this port of the box.
inline constexpr uint16_t kBoxHttpPort = 80;

// client: the front end's TCP client, left open for the next run or Disconnect to close.
// httpPort: the box's port; only a test against a simulated box gives another.
core::JobResult TcpHttpFlash(const core::JobContext &job, platform::TComPort &port,
                             TcpClient &client, uint16_t httpPort = kBoxHttpPort);

} // namespace kelvaup::http
