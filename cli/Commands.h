#pragma once
// The commands of kelvaup-cli. Each returns the process's exit status.

#include "cli/CliSession.h"

#include <QStringList>

namespace kelvaup::cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1, // the box or the job reported a failure
  kExitUsage = 2,
  kExitStopped = 130, // Ctrl-C: the shell's status for an interrupted program
};

struct Command {
  const char *name;
  const char *arguments; // for the help text
  const char *description;
  int argumentCount;
  bool needsPort;
  bool asks; // asks a question that --yes or --no answers
  int (*run)(const CliOptions &options, const QStringList &arguments);
};

const std::vector<Command> &Commands();

} // namespace kelvaup::cli
