#include "core/ClosingLine.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "i18n/mylocales.h"

#include <QFileInfo>
#include <QStringList>

namespace kelvaup::core {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

namespace {

QString CheckText(JobCheck check) {
  switch (check) {
  case JobCheck::RamCrc:
    return Text(Msg::CheckRamCrc);
  case JobCheck::FlashCrc:
    return Text(Msg::CheckFlashCrc);
  case JobCheck::FlashNotReadBack:
    return Text(Msg::CheckFlashNotReadBack);
  case JobCheck::BoxCheckedUpload:
    return Text(Msg::CheckBoxCheckedUpload);
  case JobCheck::BackupCrc:
  case JobCheck::BoxAnswered:
    break; // said by the backup's and the ping's own lines
  }
  return {};
}

QString ChecksText(const QList<JobCheck> &checks) {
  QStringList texts;
  for (const JobCheck check : checks)
    if (const QString text = CheckText(check); !text.isEmpty())
      texts << text;
  return texts.join(QStringLiteral(", "));
}

bool IsFlash(JobKind job) {
  return job == JobKind::Flash || job == JobKind::HttpFlashTcp || job == JobKind::HttpFlashSerial ||
         job == JobKind::SecondStage;
}

// At most this many ranges of differing sectors are named; the rest are counted.
constexpr int kRangesShown = 3;

QString Address(uint32_t address) {
  return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, '0');
}

QString RangesText(const QList<std::pair<uint32_t, uint32_t>> &ranges) {
  QStringList texts;
  for (const auto &[first, last] : ranges.first(std::min<qsizetype>(kRangesShown, ranges.size())))
    texts << Address(first) + QLatin1Char('-') + Address(last);
  if (ranges.size() > kRangesShown)
    texts << FormatText(Text(Msg::MoreRanges), {int(ranges.size() - kRangesShown)});
  return texts.join(QStringLiteral(", "));
}

QString FileName(const JobFacts &f) {
  return QFileInfo(f.file).fileName();
}

QString SuccessLine(const JobFacts &f) {
  const QString bytes = GroupedNumber(f.bytes);
  const QString took = DurationText(f.milliseconds);
  if (f.job == JobKind::Verify)
    return FormatText(Text(Msg::HoldsImageLine), {f.model, FileName(f), bytes});
  if (f.job == JobKind::Flash && f.sectorsCompared > 0 && f.sectorsWritten == 0)
    return FormatText(Text(Msg::AlreadyHoldsLine), {f.model, FileName(f), bytes});
  if (f.job == JobKind::Flash && f.sectorsCompared > 0)
    return FormatText(Text(Msg::FlashedSectorsLine),
                      {QString::number(f.sectorsWritten), QString::number(f.sectorsCompared),
                       GroupedNumber(f.bytesSent), f.model, took, ChecksText(f.checks)});
  if (IsFlash(f.job))
    return FormatText(Text(Msg::FlashedLine), {bytes, f.model, took, ChecksText(f.checks)});
  switch (f.job) {
  case JobKind::Backup:
    return FormatText(Text(Msg::BackupLine), {bytes, f.file, took});
  case JobKind::Erase:
    return FormatText(Text(Msg::ErasedLine), {bytes, f.model, took});
  default:
    return FormatText(Text(Msg::PingLine), {f.model, took});
  }
}

} // namespace

// Thousands in threes with the language's separator (the toolkit leaves Spanish 8126.464).
QString GroupedNumber(int64_t value) {
  QString digits = QString::number(value < 0 ? -value : value);
  const QString separator = i18n::LanguageLocale().groupSeparator();
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
    digits.insert(at, separator);
  return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString DurationText(int64_t milliseconds) {
  const int64_t ms = milliseconds < 0 ? 0 : milliseconds;
  if (ms < 9950)
    return QStringLiteral("%1 s").arg(i18n::LanguageLocale().toString(double(ms) / 1000.0, 'f', 1));
  const int64_t seconds = (ms + 500) / 1000;
  if (seconds < 60)
    return QStringLiteral("%1 s").arg(seconds);
  if (seconds < 600)
    return seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                             : QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
  return QStringLiteral("%1 min").arg((seconds + 30) / 60);
}

QString HoldsText(BoxHolds holds) {
  switch (holds) {
  case BoxHolds::NothingWritten:
    return Text(Msg::HoldsNothingWritten);
  case BoxHolds::PartlyWritten:
    return Text(Msg::HoldsPartlyWritten);
  case BoxHolds::Written:
    return Text(Msg::HoldsWritten);
  case BoxHolds::WrittenVerified:
    return Text(Msg::HoldsWrittenVerified);
  case BoxHolds::Erased:
    return Text(Msg::HoldsErased);
  }
  return {};
}

QString StepText(JobStep step) {
  switch (step) {
  case JobStep::None:
    break;
  case JobStep::OpenImage:
    return Text(Msg::StepOpenImage);
  case JobStep::Compare:
    return Text(Msg::ComparingFlash);
  case JobStep::Checksum:
    return Text(Msg::CalculatingChecksum);
  case JobStep::Request:
    return Text(Msg::StepHttpRequest);
  case JobStep::Upload:
    return Text(Msg::UploadingFile);
  case JobStep::RamCheck:
    return Text(Msg::CalculatingRamCrc);
  case JobStep::LockBits:
    return Text(Msg::ClearingLockBits);
  case JobStep::Erase:
  case JobStep::TrailingErase:
    return Text(Msg::ErasingFlash);
  case JobStep::Copy:
  case JobStep::BoxWrites:
    return Text(Msg::BoxFlashingFromMemory);
  case JobStep::FlashCheck:
  case JobStep::BackupCheck:
    return Text(Msg::CalculatingFlashCrc);
  case JobStep::Download:
    return Text(Msg::Downloading);
  case JobStep::Save:
    return Text(Msg::StepSaveBackup);
  case JobStep::Ping:
    return Text(Msg::PingingBox);
  }
  return {};
}

QString ClosingLine(const JobFacts &f) {
  if (f.succeeded)
    return SuccessLine(f);
  const QString took = DurationText(f.milliseconds);
  // A question answered No: the job ends before it touches the box.
  if (f.failure == FailureKind::Cancelled)
    return FormatText(Text(Msg::StoppedNoJob), {HoldsText(f.holds)});
  // The comparison found the box's flash different: its answer, not a failure of a step.
  if (f.foundDifferent())
    return FormatText(Text(Msg::DiffersLine),
                      {f.model, FileName(f), QString::number(f.sectorsDiffering),
                       QString::number(f.sectorsCompared), RangesText(f.differing)});
  if (f.failure == FailureKind::UserStopped)
    return FormatText(Text(Msg::StoppedInStep),
                      {f.model, took, StepText(f.step), HoldsText(f.holds)});
  return FormatText(Text(Msg::FailedInStep), {f.model, took, StepText(f.step), f.reason});
}

} // namespace kelvaup::core
