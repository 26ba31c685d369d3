#pragma once
// What a job is given: the front end, the link to the box, and the box's profile and log level
// of the session it runs in. Jobs read these, never program-wide state behind their backs.

#include "Globals.h"
#include "ModelProfile.h"

#include <cstdint>

class Host;
struct kv_context;

struct JobContext {
  Host &host;
  kv_context &link;
  const BoxProfile &profile;
  int32_t &logLevel; // the log threshold; uploads lower it while thousands of blocks go out
};

// The context of the program's one session: its profile and log level are ModelProfile and
// DebugLevel, the ones the window shows.
inline JobContext ProgramJobContext(Host &host, kv_context &link) {
  return {host, link, ModelProfile, DebugLevel};
}
