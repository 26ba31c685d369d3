#pragma once
// kelvaup-cli of this build tree run as a user runs it: its exit status and what it printed.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct CliRun {
  int status; // -1 when it crashed or did not finish in time (two minutes unless told)
  QString out;
  QString err;
};

// The kelvaup-cli of this build tree, for a test that runs it its own way.
QString CliPath();

// Standard input is closed at once: with no terminal to ask on, unanswered questions are No.
// environment: "NAME=value" entries added to the test's own; program: the command to run
// kelvaup-cli under (setpriv and its options, for instance), if any.
CliRun RunCli(const QStringList &arguments, const QStringList &environment = {},
              const QStringList &program = {}, int timeoutMs = 120000);

// The lines of --json output, each parsed on its own; a line that is not one JSON object with
// an "event" is named in bad.
QList<QJsonObject> EventLines(const QString &out, QString &bad);

// What kelvaup-cli writes to stderr when stderr is a terminal (a pseudo-terminal's slave);
// stdout is not one.
QString RunCliOnTerminal(const QStringList &arguments);
