#pragma once
// The HTTP upload of an image to the box's second-stage loader over the serial line that also
// carries the boot console. While it runs the port reports no events; the job reads it itself.
// Tells the user every outcome itself and returns it for front ends that need more.

#include "core/JobResult.h"

namespace kelvaup::core {
struct JobContext;
} // namespace kelvaup::core

namespace kelvaup::platform {
class TComPort;
} // namespace kelvaup::platform

namespace kelvaup::http {

core::JobResult SerialHttpFlash(const core::JobContext &job, platform::TComPort &port);

} // namespace kelvaup::http
