#pragma once
// What a record says about a line's day: the boxes done and failed per bench, port and model,
// the failures by kind and the boxes per hour. The same for the database and a bench's CSV
// file, made of their lines.

#include "fleet/RecordLine.h"

#include <QJsonObject>

#include <map>
#include <vector>

namespace kelvaup::fleet {

struct Tally {
  int done = 0;
  int failed = 0;
  int stopped = 0;
};

struct Report {
  std::map<QString, Tally> benches;
  std::map<std::pair<QString, QString>, Tally> ports; // bench and port
  std::map<QString, Tally> models;
  // Each kind of failure: its message number (0 for a text of no number), a text of it, how
  // many; the most frequent first.
  struct Failure {
    int message = 0;
    QString text;
    int count = 0;
    QString kind; // its lines' failure kind ("wrong-model", ...); empty in older lines
  };
  std::vector<Failure> failures;
  std::map<QDateTime, Tally> hours; // each clock hour (local time) a line ended in
  // Per bench: the boxes done in an hour it worked, over the clock hours it has lines in.
  std::map<QString, double> perHour;
};

Report MakeReport(const std::vector<RecordLine> &lines);
// As the terminal shows it, in the current language.
QString ReportText(const Report &report);
QJsonObject ReportJson(const Report &report);

} // namespace kelvaup::fleet
