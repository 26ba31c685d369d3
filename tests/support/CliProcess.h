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
CliRun RunCli(const QStringList &arguments);
