#pragma once
// What a session gives its jobs, for a test that runs jobs without one: the job context over
// the test's own box state and link.

#include "BoxState.h"
#include "Globals.h"
#include "JobContext.h"

inline JobContext JobOn(Host &host, kv_context &link, BoxState &box) {
  return {host, link, box.profile, box.imageFilter, DebugLevel};
}
