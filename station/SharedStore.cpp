#include "station/SharedStore.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "station/FleetLine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kelvaup::station {

QString JournalPathOf(const QString &bench) {
  QString name = bench;
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("journal-%1.csv").arg(name));
}

SharedStore::SharedStore(fleet::Target target, const QString &bench,
                         std::optional<OrderGiven> order)
    : bench_(fleet::BenchName(bench)), given_(std::move(order)),
      record_(std::move(target), fleet::Journal(JournalPathOf(bench_))) {}

std::optional<QString> SharedStore::open() {
  // The journal's folder is made once here, so a line kept while the database is away finds it.
  const QString folder = QFileInfo(JournalPathOf(bench_)).absolutePath();
  if (!QDir().mkpath(folder))
    return QStringLiteral("the folder %1 for the bench's journal cannot be made").arg(folder);
  if (auto problem = record_.open())
    return problem;
  if (!given_)
    return std::nullopt;
  const fleet::Outcome<int> order =
      record_.order(given_->name, FileCrc32(given_->image), given_->copies);
  if (!order.value)
    return order.problem;
  order_ = *order.value;
  return std::nullopt;
}

// What the bench says of a line: nothing when the database took it, else where it went.
std::optional<QString> SharedStore::told(const fleet::Outcome<fleet::Kept> &kept) {
  away_ = kept.value != fleet::Kept::InDatabase;
  if (!away_)
    return std::nullopt;
  return kept.problem; // kept in the journal, or set aside: the words say where
}

std::optional<QString> SharedStore::append(const BoxRecordLine &line) {
  return told(record_.append(FleetLineOf(line, bench_)));
}

std::optional<BoxRecordLine> SharedStore::earlierFlash(const QString &boxId,
                                                       const FileSums &image) const {
  const auto found = record_.earlierFlash(boxId, image.crc32, image.sha256);
  if (!found.value || !*found.value)
    return std::nullopt;
  return BoxLineOf(**found.value);
}

ClaimAnswer SharedStore::claim() {
  if (!given_)
    return {};
  using Is = ClaimAnswer::Is;
  const auto claimed = record_.claim(order_);
  if (!claimed.value)
    return {
        Is::NotNow,
        {},
        i18n::FormatText(i18n::Text(i18n::Msg::FleetOrderAway), {given_->name, claimed.problem})};
  if (const auto *taken = std::get_if<fleet::Claim>(&*claimed.value))
    return {Is::Claimed, {taken->order, taken->slot}, {}};
  if (std::get<fleet::NoClaim>(*claimed.value) == fleet::NoClaim::Filled)
    return {Is::Filled, {}, {}};
  return {Is::NotNow,
          {},
          i18n::FormatText(i18n::Text(i18n::Msg::FleetOrderAllUnderWay), {given_->name})};
}

std::optional<QString> SharedStore::settle(const BoxClaim &claim, const BoxRecordLine &line) {
  if (claim.order == 0)
    return append(line);
  return told(record_.settle({claim.order, claim.slot}, FleetLineOf(line, bench_)));
}

void SharedStore::release(const BoxClaim &claim) {
  if (claim.order != 0)
    record_.giveBack({claim.order, claim.slot});
}

std::optional<QString> SharedStore::countText() {
  if (!given_ || away_)
    return std::nullopt;
  const fleet::Outcome<fleet::OrderCount> count = record_.count(order_);
  return count.value ? std::optional(fleet::CountText(*count.value)) : std::nullopt;
}

} // namespace kelvaup::station
