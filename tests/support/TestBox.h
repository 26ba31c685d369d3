#pragma once
// What a session gives its jobs, for a test that runs jobs without one: the job context over
// the test's own box state and link, the recording host playing the session's side of it.

#include "core/BoxState.h"
#include "core/JobContext.h"
#include "link/context.h"
#include "tests/support/RecordingHost.h"

// file: what the job's file dialog answered (none: cancelled).
inline kelvaup::core::JobContext JobOn(RecordingHost &host, kelvaup::link::kv_context &link,
                                       kelvaup::core::BoxState &box,
                                       const std::optional<QString> &file = std::nullopt) {
  link.line = &host;
  return {host, link, host, box.profile, box.imageFilter, file};
}
