#pragma once
// The smaller commands: Flash Erase, Ping, the second-stage restore and the bad-sector
// recovery option.

#include "core/JobResult.h"

class Host;
struct JobContext;

// Erases the whole image area of a NOR flash (the boot monitor above it stays), after a
// question and the lock-bit step.
JobResult FlashErase(const JobContext &job);
// Succeeded when the flash loader answers with the alive value.
JobResult Ping(const JobContext &job);
// Flashes the built-in second-stage loader after a question.
JobResult FlashSecondStage(const JobContext &job);
// The "recover bad sectors" menu item was clicked while it had the check mark `checked`:
// returns whether it carries the mark afterwards (the session's option to set to match).
bool ToggleRecoverBadSectors(Host &host, bool checked);
