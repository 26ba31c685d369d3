#pragma once
// One box of a bench, as the bench engine's child (station/BenchEngine) runs it: the command once,
// on the box whose boot banner comes next (a box whose loader runs already prints no banner, so
// the box just done cannot pass for the next one), ended in a "box" event that the engine counts
// and records. A line "stop" on standard input stops it as Ctrl-C does.

#include "cli/CliSession.h"
#include "core/JobResult.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace kelvaup::cli {

// How one box went.
struct BoxOutcome {
  int status = 1;                        // the exit status it would have alone
  bool boxSeen = false;                  // a banner came: a box was there
  std::optional<core::JobResult> result; // the job's, when it ran
  QString model;
  QString boxId; // the MAC the box announced, or empty
  QString file;  // the image or the backup's target, if any
  QString failure;
};

// Runs the command on box n of the port (n from 1).
using RunOneBox = std::function<BoxOutcome(const CliOptions &, int n)>;

// The exit status: 0 when the box succeeded, 1 when it failed, 130 after Ctrl-C or a stop.
// command: the command's name, the record's job when no job ran.
int RunBenchBox(const CliOptions &options, const QString &command, const RunOneBox &runOne);

// pattern with {port} (the port's last path part), {n} and {id} (the box's MAC without its
// colons, or n where the box told none) replaced.
QString BoxTarget(const QString &pattern, const QString &port, int n, const QString &boxId);
// Whether pattern names every box's file apart.
bool HasBoxPlaceholder(const QString &pattern);

// "KV41 #2 done: 2 done, 0 failed" of a "box" event.
QString BoxCountLine(const QJsonObject &boxEvent);
// "3 of 5 copies done" of a "box" event with copies_done and copies_left.
QString CopiesLine(const QJsonObject &boxEvent);

} // namespace kelvaup::cli
