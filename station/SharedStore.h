#pragma once
// The record a line of benches shares in its database, as the bench engine reaches a record:
// checked by connecting once before any port opens, each box's line sent (kept in the bench's
// journal while the database does not answer), and the flashed-before lookup over every bench.

#include "fleet/SharedRecord.h"
#include "station/RecordStore.h"

namespace kelvaup::station {

// Where the bench's journal is kept: beside the program's settings, named after the bench.
QString JournalPathOf(const QString &bench);

class SharedStore final : public RecordStore {
public:
  // bench: this bench's name in the lines (empty: the host name).
  SharedStore(fleet::Target target, const QString &bench);
  std::optional<QString> open() override;
  std::optional<QString> append(const BoxRecordLine &line) override;
  std::optional<BoxRecordLine> earlierFlash(const QString &boxId,
                                            const QString &imageCrc32) const override;

private:
  const QString bench_;
  // The lookup asks the database, whose session is the record's state, not the bench's.
  mutable fleet::SharedRecord record_;
};

} // namespace kelvaup::station
