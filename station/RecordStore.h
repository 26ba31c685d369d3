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

// A box of an order that one port holds from before its child starts until the box's end.
struct BoxClaim {
  int order = 0; // none for a record without an order
  int slot = 0;
};

struct ClaimAnswer {
  enum class Is {
    Claimed, // the port may start its next box
    Filled,  // the order is done: no more boxes
    NotNow,  // every box left is under way elsewhere, or the record does not answer: try again
  };
  Is is = Is::Claimed;
  BoxClaim claim;
  QString why; // NotNow: the words every port shows
};

class RecordStore {
public:
  virtual ~RecordStore() = default;
  // Why the record cannot be kept, in words, or nothing; before any port opens. Reads what the
  // lookups need, once.
  virtual std::optional<QString> open() = 0;
  // Appends one box's line; what went wrong, in words that name the record, or nothing.
  virtual std::optional<QString> append(const BoxRecordLine &line) = 0;
  // The line that shows the box boxId flashed successfully with this image already: by SHA-256
  // where the line and the image have one, else by CRC-32 (two images of one CRC-32 are not
  // told apart by it); none without a box id, the image's sums or such a line.
  virtual std::optional<BoxRecordLine> earlierFlash(const QString &boxId,
                                                    const FileSums &image) const = 0;

  // A port's next box is claimed before its child starts. A record with an order shared by
  // several benches claims one of the order's boxes; every other record leaves the copies to
  // the bench's own count and claims nothing.
  virtual ClaimAnswer claim() { return {}; }
  // The box's end: its line, and the claim given back (the order counts the line when ok).
  virtual std::optional<QString> settle(const BoxClaim &, const BoxRecordLine &line) {
    return append(line);
  }
  // The claim of a port whose child ended before any box spoke, given back.
  virtual void release(const BoxClaim &) {}
  // The order's count over every bench ("412 of 500 done, 3 under way"), or none.
  virtual std::optional<QString> countText() { return std::nullopt; }
};

// The record as a CSV file. Read once when opened (a line at a time, each bounded); the
// lookups then need only the lines of successful flashes, which the appends add to.
class CsvRecord final : public RecordStore {
public:
  explicit CsvRecord(QString path) : path_(std::move(path)) {}
  std::optional<QString> open() override;
  std::optional<QString> append(const BoxRecordLine &line) override;
  std::optional<BoxRecordLine> earlierFlash(const QString &boxId,
                                            const FileSums &image) const override;

private:
  void remember(const BoxRecordLine &line);

  const QString path_;
  // Each box's successful flashes in the record's order, by box id: a box is flashed a few
  // times at most.
  QHash<QString, std::vector<BoxRecordLine>> flashed_;
};

// An order the benches of a line share: its name, the image its boxes get and its copies.
struct OrderGiven {
  QString name;
  QString image; // the image file: the order is the name's for this image's CRC-32
  int copies = 0;
};

// The store a record's text names: a database address (fleet::NamesDatabase) or a file, for the
// bench named so (empty: the host name; a file's lines name no bench) and the order, if any (a
// database's only); or why the text cannot be a record (a password in the address). Not opened
// yet.
struct StoreChoice {
  std::unique_ptr<RecordStore> store;
  QString problem;
};
StoreChoice RecordStoreOf(const QString &record, const QString &bench,
                          const std::optional<OrderGiven> &order = std::nullopt);

} // namespace kelvaup::station
