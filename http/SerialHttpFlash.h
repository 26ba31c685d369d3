#pragma once
// The HTTP upload of an image to the box's second-stage loader over the serial line that also
// carries the boot console. While it runs the port reports no events; the job reads it itself.
// Tells the user every outcome itself and returns it for front ends that need more.

#include "core/JobResult.h"

struct JobContext;
class TComPort;

JobResult SerialHttpFlash(const JobContext &job, TComPort &port);
