#pragma once
// The smaller commands: Flash Erase, Ping, the second-stage restore and the bad-sector
// recovery option.

#include "core/JobResult.h"

namespace kelvaup::core {
class Host;
struct JobContext;
} // namespace kelvaup::core

namespace kelvaup::jobs {

// Erases the whole image area of a NOR flash (the boot monitor above it stays), after a
// question and the lock-bit step.
core::JobResult FlashErase(const core::JobContext &job);
// Succeeded when the flash loader answers with the alive value.
core::JobResult Ping(const core::JobContext &job);
// Flashes the built-in second-stage loader after a question.
core::JobResult FlashSecondStage(const core::JobContext &job);
// The "recover bad sectors" menu item was clicked while it had the check mark `checked`:
// returns whether it carries the mark afterwards (the session's option to set to match).
bool ToggleRecoverBadSectors(core::Host &host, bool checked);

} // namespace kelvaup::jobs
