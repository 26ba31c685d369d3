#pragma once
// kelvaup-cli of this build tree run as a user runs it: its exit status and what it printed.

#include <QString>
#include <QStringList>

struct CliRun {
  int status; // -1 when it crashed or did not finish within two minutes
  QString out;
  QString err;
};

// Standard input is closed at once: with no terminal to ask on, unanswered questions are No.
// environment: "NAME=value" entries added to the test's own; program: the command to run
// kelvaup-cli under (setpriv and its options, for instance), if any.
CliRun RunCli(const QStringList &arguments, const QStringList &environment = {},
              const QStringList &program = {});

// What kelvaup-cli writes to stderr when stderr is a terminal (a pseudo-terminal's slave);
// stdout is not one.
QString RunCliOnTerminal(const QStringList &arguments);
