#pragma once
// Where a bench keeps its record of every box, as the bench engine reaches it: checked before
// any port opens, one line appended as each box ends, and the lookup of a box flashed before.
// Two kinds: the CSV file (station/BoxRecord) of one bench and the database a line of benches
// shares (station/SharedStore).

#include "station/BoxRecord.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace kelvaup::station {

class RecordStore {
public:
  virtual ~RecordStore() = default;
  // Why the record cannot be kept, in words, or nothing; before any port opens. Reads what the
  // lookups need, once.
  virtual std::optional<QString> open() = 0;
  // Appends one box's line; what went wrong, in words that name the record, or nothing.
  virtual std::optional<QString> append(const BoxRecordLine &line) = 0;
  // The line that shows the box boxId flashed successfully with an image of this CRC-32 already;
  // none without a box id, a CRC or such a line.
  virtual std::optional<BoxRecordLine> earlierFlash(const QString &boxId,
                                                    const QString &imageCrc32) const = 0;
};

// The record as a CSV file. Read once when opened (a line at a time, each bounded); the
// lookups then need only the lines of successful flashes, which the appends add to.
class CsvRecord final : public RecordStore {
public:
  explicit CsvRecord(QString path) : path_(std::move(path)) {}
  std::optional<QString> open() override;
  std::optional<QString> append(const BoxRecordLine &line) override;
  std::optional<BoxRecordLine> earlierFlash(const QString &boxId,
                                            const QString &imageCrc32) const override;

private:
  void remember(const BoxRecordLine &line);

  const QString path_;
  QHash<QString, BoxRecordLine> flashed_; // the first such line, by box id and CRC
};

// The store a record's text names: a database address (fleet::NamesDatabase) or a file, for the
// bench named so (empty: the host name; a file's lines name no bench); or why the text cannot be
// a record (a password in the address). Not opened yet.
struct StoreChoice {
  std::unique_ptr<RecordStore> store;
  QString problem;
};
StoreChoice RecordStoreOf(const QString &record, const QString &bench);

} // namespace kelvaup::station
