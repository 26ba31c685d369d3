#pragma once
// The image flash of the box link models: upload into the box's RAM with a CRC-32 check,
// lock bits, erase, copy to flash, a CRC-32 check of the flash, an optional trailing erase.

#include "core/JobResult.h"

namespace kelvaup::core {
struct JobContext;
} // namespace kelvaup::core

namespace kelvaup::jobs {

// fromFile: the user picks the image; otherwise the built-in second-stage loader is flashed.
// The outcome is shown through host; the program ends (Host::terminate) after an unexpected
// failure inside the job.
core::JobResult doFlash(const core::JobContext &job, bool fromFile);

// Clears the flash's lock bits, then protects the sectors above the image area again, each
// request waiting with the reply time-out found in ctx. 0, or -1 when a protect request failed.
int doClearLockbits(const core::JobContext &job);

} // namespace kelvaup::jobs
