#include "station/RecordStore.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "station/SharedStore.h"

namespace kelvaup::station {

namespace {

QString KeyOf(const QString &boxId, const QString &imageCrc32) {
  return boxId + QLatin1Char('/') + imageCrc32;
}

} // namespace

std::optional<QString> CsvRecord::open() {
  if (auto problem = RecordTargetProblem(path_))
    return problem;
  flashed_.clear();
  return ReadRecordLines(path_, [this](const BoxRecordLine &line) { remember(line); });
}

std::optional<QString> CsvRecord::append(const BoxRecordLine &line) {
  const std::optional<QString> problem = AppendRecord(path_, line);
  if (!problem) {
    remember(line);
    return std::nullopt;
  }
  return i18n::FormatText(i18n::Text(i18n::Msg::RecordNotWritten), {path_, *problem});
}

std::optional<BoxRecordLine> CsvRecord::earlierFlash(const QString &boxId,
                                                     const QString &imageCrc32) const {
  if (boxId.isEmpty() || imageCrc32.isEmpty())
    return std::nullopt;
  const auto found = flashed_.constFind(KeyOf(boxId, imageCrc32));
  return found == flashed_.constEnd() ? std::nullopt : std::optional(*found);
}

void CsvRecord::remember(const BoxRecordLine &line) {
  if (line.boxId.isEmpty() || line.imageCrc32.isEmpty() || line.result != QLatin1String("ok") ||
      !line.job.contains(QLatin1String("flash")))
    return;
  const QString key = KeyOf(line.boxId, line.imageCrc32);
  if (!flashed_.contains(key)) // the first such line is the one named
    flashed_.insert(key, line);
}

StoreChoice RecordStoreOf(const QString &record, const QString &bench,
                          const std::optional<OrderGiven> &order) {
  if (!fleet::NamesDatabase(record)) {
    if (order)
      return {nullptr, i18n::Text(i18n::Msg::FleetOrderNeedsDatabase)};
    return {std::make_unique<CsvRecord>(record), {}};
  }
  fleet::TargetCheck check = fleet::CheckTarget(record);
  if (!check.target)
    return {nullptr, check.problem};
  return {std::make_unique<SharedStore>(std::move(*check.target), bench, order), {}};
}

} // namespace kelvaup::station
