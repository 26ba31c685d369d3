#pragma once
// Where kelvaup-cli's outcome goes. Plain: what a command found on stdout, a failure once on
// stderr. With --json: stdout carries only event lines, one JSON object each, and the last one
// is the result (docs/cli-json.md); the failure and what was found go into it.

#include "core/JobFacts.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kelvaup::cli {

class CliOutput {
public:
  explicit CliOutput(bool json) : json_(json) {}

  bool json() const { return json_; }
  // One event line: {"event": name, ...fields}; json mode only.
  void event(const QString &name, QJsonObject fields = {}) const;
  // A line of what the command found ("alive", a model code, a port).
  void found(const QString &line);
  // A failure; false when it was told already. Plain mode leaves the printing to the caller,
  // which knows the terminal's status line.
  bool failure(const QString &text);
  // The facts of the job that ran, for the result.
  void jobEnded(const core::JobFacts &facts, const QString &closingLine);
  // Why the command failed when no job's facts say it ("port-gone", "no-answer").
  void failureKind(const QString &kind) { failureKind_ = kind; }
  // The result's failure_kind for this exit status: null on success.
  QJsonValue failureKindOf(int status) const;
  // The last failure told, or empty.
  QString lastFailure() const { return lastFailure_; }
  // Fields the result gets besides the job's (the bench's counts).
  void resultFields(const QJsonObject &fields) { extra_ = fields; }
  // The result line in json mode; returns status.
  int finish(int status);

private:
  const bool json_;
  QStringList found_;
  QString lastFailure_;
  QJsonObject facts_;
  QString failureKind_;
  QSet<QString> failuresTold_;
  QJsonObject extra_;
};

// The whole line for one JSON object, compact.
QByteArray JsonLine(const QJsonObject &object);

} // namespace kelvaup::cli
