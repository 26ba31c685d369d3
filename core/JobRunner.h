#pragma once
// The one place where a job's exceptions become data: a job runs its steps through RunGuarded
// and decides from the returned failure how it ends (status, log, dialogs, JobResult).

#include <QString>

#include <functional>
#include <optional>

namespace kelvaup::core {

struct JobFailure {
  enum class Kind {
    Failed,  // a step failed (EFlashError): the text is what the user is told
    Aborted, // the user ended the job (EAbortError)
    Socket,  // the TCP client failed (EWinSock): the system's text
    Silent,  // the program is ending (SilentAbort): no message of its own
    Other,   // anything else thrown with a text (no memory, for instance)
    Unknown, // something without a text
  };
  Kind kind;
  QString text;
};

// Runs steps; nothing it throws leaves here. Empty when the steps ran to their end.
std::optional<JobFailure> RunGuarded(const std::function<void()> &steps);

} // namespace kelvaup::core
