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
// With job.onlyChanged (models with VerifyFlashCrc, from a file) the box's flash is compared
// with the image first, sector by sector, and only the runs of sectors that differ are sent.
core::JobResult doFlash(const core::JobContext &job, bool fromFile);

// Compares the box's flash with the image in job.file, sector by sector; nothing is erased or
// written. Fails (code -12) when they differ, the facts naming the sectors.
core::JobResult doVerify(const core::JobContext &job);

// Clears the flash's lock bits, then protects the sectors above the image area again, each
// request waiting with the reply time-out found in ctx. 0, or -1 when a protect request failed.
int doClearLockbits(const core::JobContext &job);

} // namespace kelvaup::jobs
