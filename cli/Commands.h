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
  // What it asks, which --yes or --no answers ("asks before it ..."); null: it asks nothing.
  const char *asks;
  int (*run)(const CliOptions &options, const QStringList &arguments);
};

const std::vector<Command> &Commands();

// What is wrong with the files command is given (its image, its backup target, which is only
// replaced with force, and the data files every box command needs), found before a port opens.
std::optional<QString> InputProblem(const Command &command, const QStringList &arguments,
                                    bool force);

} // namespace kelvaup::cli
