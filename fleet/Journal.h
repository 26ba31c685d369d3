#pragma once
// The bench's journal: the lines the database could not take yet, in a CSV file of their own
// (beside the station's settings), each appended and forced to disk at once, and sent when the
// database is back. A line sent twice is stored once (its run id), so a crash between sending
// and forgetting loses nothing and counts nothing twice.

#include "fleet/RecordLine.h"

#include <optional>
#include <vector>

namespace kelvaup::fleet {

class Journal {
public:
  explicit Journal(QString path) : path_(std::move(path)) {}

  const QString &path() const { return path_; }
  // Keeps one line; the system's words when it cannot.
  std::optional<QString> keep(const RecordLine &line);
  // The whole lines kept; a line cut by a crash is left out.
  std::vector<RecordLine> lines() const;
  // Forgets the first count lines (those sent) and keeps the rest; the system's words when it
  // cannot.
  std::optional<QString> forget(size_t count);

private:
  QString path_;
};

} // namespace kelvaup::fleet
