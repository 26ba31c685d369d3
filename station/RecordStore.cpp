#include "station/RecordStore.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "station/SharedStore.h"

namespace kelvaup::station {

namespace {

// Whether the line is of the image: by SHA-256 where both have one, else by CRC-32.
bool OfImage(const BoxRecordLine &line, const FileSums &image) {
  if (!line.imageSha256.isEmpty() && !image.sha256.isEmpty())
    return line.imageSha256 == image.sha256;
  return !image.crc32.isEmpty() && line.imageCrc32 == image.crc32;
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
                                                     const FileSums &image) const {
  if (boxId.isEmpty())
    return std::nullopt;
  // The first such line is the one named.
  for (const BoxRecordLine &line : flashed_.value(boxId))
    if (OfImage(line, image))
      return line;
  return std::nullopt;
}

void CsvRecord::remember(const BoxRecordLine &line) {
  if (line.boxId.isEmpty() || (line.imageCrc32.isEmpty() && line.imageSha256.isEmpty()) ||
      line.result != QLatin1String("ok") || !line.job.contains(QLatin1String("flash")))
    return;
  flashed_[line.boxId].push_back(line);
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
