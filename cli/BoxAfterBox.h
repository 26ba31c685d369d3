#pragma once
// Box after box on one port (--repeat, --copies, --record): the command runs once per box; between
// two boxes the connection is closed and opened again, and the next box is the one whose boot
// banner comes next. A box whose loader runs already prints no banner, so the box just done
// cannot pass for the next one. Each box ends in a "box" event and a line in the record.

#include "cli/CliSession.h"
#include "core/JobResult.h"
#include "station/BoxRecord.h"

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

// The exit status: 0 when every box succeeded, 1 when one failed, 130 after Ctrl-C.
// command: the command's name, the record's job when no job ran.
int RunBoxAfterBox(const CliOptions &options, const QString &command, const RunOneBox &runOne);

// pattern with {port} (the port's last path part), {n} and {id} (the box's MAC without its
// colons, or n where the box told none) replaced.
QString BoxTarget(const QString &pattern, const QString &port, int n, const QString &boxId);
// Whether pattern names every box's file apart.
bool HasBoxPlaceholder(const QString &pattern);

// "KV41 #2 done: 2 done, 0 failed" of a "box" event.
QString BoxCountLine(const QJsonObject &boxEvent);

// --copies: the count over all ports in a "box" event, copies_done and copies_left.
void AddCopiesCount(QJsonObject &boxEvent, int copiesDone, int copies);
// "3 of 5 copies done" of such an event.
QString CopiesLine(const QJsonObject &boxEvent);

// Appends the record's line of a "box" event (the parent of several ports writes the record
// from its children's events); a failure is told on stderr (or as a "message" event) and the
// run goes on.
void AppendToRecord(const QString &record, const QJsonObject &boxEvent, const CliOutput &output);

} // namespace kelvaup::cli
