#pragma once
// How a job ended, for front ends that need more than what the job already showed the user
// (the terminal program's exit status and error text).

#include "core/JobFacts.h"

#include <QString>

namespace kelvaup::core {

enum class JobStatus { Succeeded, Failed, Cancelled };

struct JobResult {
  JobStatus status = JobStatus::Failed;
  int code = 0;    // the job's own result code
  QString failure; // what went wrong, as the user was told; empty unless Failed
  // Filled by the session after the job: its facts and the closing line made of them.
  JobFacts facts = {};
  QString closingLine = {};
};

} // namespace kelvaup::core
