#pragma once
// The backup of a NOR box's image area: one ReadFlash of the whole area, checked against the
// box's CRC-32 of the same range, saved as a raw file.

#include "core/JobResult.h"

namespace kelvaup::core {
struct JobContext;
} // namespace kelvaup::core

namespace kelvaup::jobs {

core::JobResult doDownload(const core::JobContext &job);

} // namespace kelvaup::jobs
