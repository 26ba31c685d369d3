#pragma once
// kelvaup-cli of this build tree run as a user runs it: its exit status and what it printed.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PtyPair;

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
// stdout is not one, and stdin is closed.
QString RunCliOnTerminal(const QStringList &arguments);

// kelvaup-cli of this build tree with stderr, and stdin if asked for, on a pseudo-terminal, as a
// user at a terminal runs it; stdout is not one. Killed when the object goes away.
class TerminalCli {
public:
  TerminalCli(const QStringList &arguments, bool stdinToo);
  ~TerminalCli();
  TerminalCli(const TerminalCli &) = delete;
  TerminalCli &operator=(const TerminalCli &) = delete;

  // Waits until the terminal has received text; false when the program ended or timeoutMs
  // passed first.
  bool waitFor(const QByteArray &text, int timeoutMs = 60000);
  // Keys typed on the terminal (the terminal echoes them into shown, as a real one does).
  void type(const QByteArray &keys);
  // Waits for the program to end: its exit status, -1 when it crashed or did not end in time.
  int finish(int timeoutMs = 120000);

  // Every byte the terminal received so far.
  QByteArray shown;

private:
  void drain();

  std::unique_ptr<PtyPair> pty_;
  int terminal_ = -1;
  QProcess process_;
};

// kelvaup-cli of this build tree run with --json while the test acts on its events as they come
// (pulls a cable, rewrites a file). Killed when the object goes away.
class LiveCli {
public:
  // ownGroup: in a process group of its own, as a terminal's foreground job, so that a signal
  // reaches it and its children as the terminal's Ctrl-C does.
  explicit LiveCli(const QStringList &arguments, bool ownGroup = false);
  ~LiveCli();
  LiveCli(const LiveCli &) = delete;
  LiveCli &operator=(const LiveCli &) = delete;

  // The next event that holds; an empty object when none came within timeoutMs or the program
  // ended without one.
  QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &holds, int timeoutMs = 60000);
  // Waits for the program to end: its exit status, -1 when it crashed or did not end in time.
  int finish(int timeoutMs = 60000);
  // Ctrl-C (SIGINT), or another signal (SIGTERM): to the program, or to its whole group.
  void interrupt(int signal = 2);

  // Every event so far, in order.
  QList<QJsonObject> events;

private:
  // Parses the complete lines that arrived; false when the program ended and nothing is left.
  bool readLines(int timeoutMs);

  QProcess process_;
  bool ownGroup_ = false;
  QByteArray pending_;
  qsizetype seen_ = 0;
};

// An event of the kind named, with every field of `fields` as given.
bool IsEvent(const QJsonObject &event, const QString &kind, const QJsonObject &fields = {});
