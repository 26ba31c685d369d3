#pragma once
// The record a line of benches shares in its database, as the bench engine reaches a record:
// checked by connecting once before any port opens, each box's line sent (kept in the bench's
// journal while the database does not answer), the flashed-before lookup over every bench, and
// the order the benches share: a box claimed before its child starts, settled at its end.

#include "fleet/SharedRecord.h"
#include "station/RecordStore.h"

namespace kelvaup::station {

// Where the bench's journal is kept: beside the program's settings, named after the bench.
QString JournalPathOf(const QString &bench);

class SharedStore final : public RecordStore {
public:
  // bench: this bench's name in the lines (empty: the host name).
  SharedStore(fleet::Target target, const QString &bench, std::optional<OrderGiven> order);
  // Also finds the order, or makes it.
  std::optional<QString> open() override;
  std::optional<QString> append(const BoxRecordLine &line) override;
  std::optional<BoxRecordLine> earlierFlash(const QString &boxId,
                                            const FileSums &image) const override;
  ClaimAnswer claim() override;
  std::optional<QString> settle(const BoxClaim &claim, const BoxRecordLine &line) override;
  void release(const BoxClaim &claim) override;
  std::optional<QString> countText() override;

private:
  const QString bench_;
  const std::optional<OrderGiven> given_;
  int order_ = 0; // the order's id once open
  // The last line did not reach the database: the count is not asked for (a second call's
  // bound in a row for nothing) until one does.
  bool away_ = false;
  std::optional<QString> told(const fleet::Outcome<fleet::Kept> &kept);
  // The lookup asks the database, whose session is the record's state, not the bench's.
  mutable fleet::SharedRecord record_;
};

} // namespace kelvaup::station
