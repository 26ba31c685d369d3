#include "jobs/FlashJob.h"

#include "core/BoxLine.h"
#include "core/ClosingLine.h"
#include "core/ImageSource.h"
#include "core/JobText.h"
#include "core/Timeouts.h"
#include "core/UploadSpeed.h"
#include "data/SuppliedData.h"
#include "jobs/Jffs2Rule.h"

#include "core/Errors.h"
#include "core/Host.h"
#include "core/JobContext.h"
#include "core/JobRunner.h"
#include "core/ModelProfile.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "link/commands.h"
#include "link/engine.h"
#include "link/packet.h"
#include "support/crc32.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kelvaup::jobs {

using core::BoxHolds;
using core::BoxProfile;
using core::EAbortError;
using core::EFlashError;
using core::FailureKind;
using core::Host;
using core::ImageChangedError;
using core::ImageOpenError;
using core::ImageOpenFailed;
using core::ImageReadError;
using core::ImageSource;
using core::JobCheck;
using core::JobContext;
using core::JobFacts;
using core::JobFailure;
using core::JobResult;
using core::JobStatus;
using core::JobStep;
using core::kEraseReplyTimeout;
using core::kFlashCrcReplyTimeout;
using core::kLockBitsReplyTimeout;
using core::kReplyTimeout;
using core::kSettleAfterImageUpload;
using core::LogLine;
using core::MessageKind;
using core::Question;
using core::RunGuarded;
using core::StatusAndLog;
using core::StepFailure;
using core::UncutStep;
using core::UploadAborted;
using core::UploadSpeed;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using link::CommandResult;
using link::DrainReceive;
using link::kMaxWriteBlock;
using link::kv_context;
using link::RunCalcCrc32;
using link::RunCopyToFlash;
using link::RunEraseFlash;
using link::RunSetLockBits;
using link::RunWriteMemory;
using link::SetReplyTimeout;

namespace {

constexpr int kCancelled = 2; // dialog cancelled or file not opened
constexpr int kUnexpected = 1;
constexpr int kImageChanged = -11; // the file is no longer the image measured before the upload
constexpr int kDiffers = -12;      // the comparison found the box's flash different

// Goes through uint32_t, so a negative length is logged as its 32-bit pattern: -1 becomes
// FFFFFFFF.
QString Hex(int64_t value) {
  return QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

// A command that got no reply reads -1; any other failed result is the box's own answer.
FailureKind KindOf(const CommandResult &r) {
  return r.result == -1 ? FailureKind::NoAnswer : FailureKind::BoxError;
}

// What the job does with the image: flash it whole (the default), flash only the sectors
// whose CRC-32 in the box's flash differs from the image's, or only compare.
enum class Mode { Whole, OnlyChanged, Compare };

// A run of adjacent sectors to write: its offset in the image and its bytes there (the last
// sector's only up to the image's end).
struct SectorRun {
  uint32_t offset;
  uint32_t length;
  int sectors;
};

class FlashRun {
public:
  FlashRun(const JobContext &job, Mode mode)
      : job(job), host(job.host), ctx(job.link), p(job.profile), facts(job.facts), mode(mode) {}

  void execute(bool fromFile);
  void steps(bool fromFile);
  JobResult finish(const std::optional<JobFailure> &failure);

  int code = 0;

private:
  ImageSource openImage();
  [[noreturn]] void fail(int resultCode, const QString &text, FailureKind kind);
  void checkSize(ImageSource &image);
  void applyJffs2Rule(ImageSource &image);
  // Sends length bytes, taken from next, into the box's RAM; the image is closed after them
  // when lastUse. The CRC-32 register of what was sent.
  uint32_t upload(ImageSource &image, uint32_t length,
                  const std::function<QByteArray(int maxBytes)> &next, bool lastUse);
  // Uploads, checks, erases, copies and checks one range of the image (the whole image, or a
  // run of sectors); the lock bits are cleared before the first range's erase.
  void writeRange(ImageSource &image, uint32_t offset, uint32_t length,
                  const std::function<QByteArray(int maxBytes)> &next, bool lastUse);
  struct CrcFailure {
    int code;
    QString text;
    FailureKind kind;
  };
  void checkCrc(const QString &status, uint32_t address, uint32_t length, uint32_t expected,
                const CrcFailure &noAnswer, const CrcFailure &differs);
  // The box's CRC-32 of its flash over length bytes from offset of the image area.
  uint32_t flashCrc(uint32_t offset, uint32_t length);
  // Compares the box's flash with the measured image: the runs of sectors that differ.
  std::vector<SectorRun> compare(const ImageSource &image);
  void flashChanged(ImageSource &image);
  void reportComparison(const std::vector<SectorRun> &runs);
  // The box holds the image already: its line in the status label.
  void holdsImage();
  void clearLockBits();
  void erase(JobStep step, uint32_t start, int32_t length, int failureCode);
  void copy(uint32_t offset, uint32_t length);
  void trailingErase();
  void succeed();

  const JobContext &job;
  Host &host;
  kv_context &ctx;
  const BoxProfile p;
  JobFacts &facts;
  const Mode mode;
  int32_t savedLogLevel = 0;
  uint32_t imageSize = 0;
  uint32_t toSend = 0; // the bytes all uploads of the job send
  bool lockBitsDone = false;
  UploadSpeed speed;
  TrailingErase trailing;
  bool eraseWish = false;
  QString fileProblem; // the file's name and the system's words when reading it failed
};

void FlashRun::execute(bool fromFile) {
  try {
    steps(fromFile);
  } catch (const ImageChangedError &) {
    // Caught before a run's last block went out: that run never reaches the flash, but the runs
    // copied before it (sending only the sectors that differ) stay written.
    fail(kImageChanged,
         Text(facts.holds == BoxHolds::PartlyWritten ? Msg::ImageChangedAfterRuns
                                                     : Msg::ImageChanged),
         FailureKind::BadInput);
  } catch (const ImageReadError &e) {
    fileProblem = QString::fromStdString(e.what());
    facts.fail(FailureKind::BadInput);
    throw;
  } catch (const data::SuppliedDataError &e) {
    // A damaged built-in image (the second stage) is named like an unreadable image file.
    fileProblem = QString::fromStdString(e.what());
    facts.fail(FailureKind::BadInput);
    throw;
  }
}

void FlashRun::steps(bool fromFile) {
  savedLogLevel = job.line.logLevel();
  host.enableButtons(false);
  facts.enter(JobStep::OpenImage);
  ImageSource image = fromFile ? openImage() : ImageSource::SecondStage();
  checkSize(image);
  if (mode != Mode::Whole)
    image.measureSectors(static_cast<uint32_t>(p.SectorSize));
  if (fromFile) {
    if (job.sha256)
      image.pin(*job.sha256);
    image.measure();
    facts.sentCrc32 = image.recordCrc32();
    facts.sha256 = QString::fromLatin1(image.sha256().toHex());
  }
  if (mode == Mode::Compare) {
    image.close();
    reportComparison(compare(image));
    return;
  }
  if (p.UseErase)
    applyJffs2Rule(image);
  if (mode == Mode::OnlyChanged) {
    flashChanged(image);
    return;
  }
  toSend = imageSize;
  writeRange(
      image, 0, imageSize, [&](int maxBytes) { return image.nextBlock(maxBytes); }, true);
  trailingErase();
  succeed();
}

void FlashRun::writeRange(ImageSource &image, uint32_t offset, uint32_t length,
                          const std::function<QByteArray(int maxBytes)> &next, bool lastUse) {
  const uint32_t rangeCrc = upload(image, length, next, lastUse);
  facts.enter(JobStep::RamCheck);
  checkCrc(Text(Msg::CalculatingRamCrc), static_cast<uint32_t>(p.RamAddress), length, rangeCrc,
           {-3, Text(Msg::RamCrcNoAnswer), FailureKind::NoAnswer},
           {-4, Text(Msg::RamCrcDiffers), FailureKind::CheckFailed});
  if (!facts.checks.contains(JobCheck::RamCrc))
    facts.checks << JobCheck::RamCrc;
  DrainReceive(ctx);
  SetReplyTimeout(ctx, kLockBitsReplyTimeout);
  if (p.UseLockBits && !lockBitsDone)
    clearLockBits();
  lockBitsDone = true;
  const uint32_t flashAddress = static_cast<uint32_t>(p.FlashBase) + offset;
  if (p.UseErase) {
    DrainReceive(ctx);
    StatusAndLog(host, Text(Msg::ErasingFlash));
    facts.holds = BoxHolds::PartlyWritten;
    erase(JobStep::Erase, flashAddress, static_cast<int32_t>(length), -6);
  }
  copy(offset, length);
  if (p.VerifyFlashCrc) {
    DrainReceive(ctx);
    facts.enter(JobStep::FlashCheck);
    checkCrc(Text(Msg::CalculatingFlashCrc), flashAddress, length, rangeCrc,
             {-8, Text(Msg::FlashCrcNoAnswer), FailureKind::NoAnswer},
             {-9, Text(Msg::FlashCrcDiffers), FailureKind::CheckFailed});
    if (!facts.checks.contains(JobCheck::FlashCrc))
      facts.checks << JobCheck::FlashCrc;
    // A run's check proves that run; the whole image is proven by the last check.
    if (offset == 0 && length == imageSize)
      facts.holds = BoxHolds::WrittenVerified;
  } else {
    facts.checks << JobCheck::FlashNotReadBack;
  }
}

void FlashRun::trailingErase() {
  if (!p.UseErase || !eraseWish)
    return;
  DrainReceive(ctx);
  StatusAndLog(host, QStringLiteral("\"flash erase\"..."));
  // The image stays; the rest of the flash is only partly erased if this fails.
  const BoxHolds image = facts.holds;
  facts.holds = BoxHolds::PartlyWritten;
  erase(JobStep::TrailingErase, trailing.flashAddress, trailing.length, -10);
  facts.holds = image;
}

uint32_t FlashRun::flashCrc(uint32_t offset, uint32_t length) {
  const CommandResult r = RunCalcCrc32(ctx, host, static_cast<uint32_t>(p.FlashBase) + offset,
                                       length, int(kFlashCrcReplyTimeout.count()));
  if (!r.ok)
    fail(-8, Text(Msg::FlashCrcNoAnswer), FailureKind::NoAnswer);
  return ctx.value;
}

std::vector<SectorRun> FlashRun::compare(const ImageSource &image) {
  const core::FlashCrcs &expected = image.flashCrcs();
  const auto sector = static_cast<uint32_t>(p.SectorSize);
  const auto sectors = static_cast<int>(expected.sectors.size());
  facts.enter(JobStep::Compare);
  facts.sectorsCompared = sectors;
  StatusAndLog(host, Text(Msg::ComparingFlash));
  host.repaint();
  std::vector<SectorRun> runs;
  if (sectors == 0 || flashCrc(0, uint32_t(sectors) * sector) == expected.whole) {
    facts.checks << JobCheck::FlashCrc;
    LogLine(host, FormatText(Text(Msg::ComparedSectors), {sectors, 0}));
    return runs;
  }
  for (int i = 0; i < sectors; ++i) {
    const uint32_t offset = uint32_t(i) * sector;
    if (flashCrc(offset, sector) != expected.sectors[size_t(i)]) {
      const uint32_t length = std::min(sector, imageSize - offset);
      if (!runs.empty() && runs.back().offset + runs.back().sectors * sector == offset) {
        runs.back().length += length;
        ++runs.back().sectors;
      } else {
        runs.push_back({offset, length, 1});
      }
    }
  }
  // The whole range differed yet no sector did: the box's answers contradict each other, so
  // neither "holds the image" nor a write of nothing can be told.
  if (runs.empty())
    fail(-9, Text(Msg::FlashCrcDiffers), FailureKind::CheckFailed);
  int differing = 0;
  for (const SectorRun &run : runs) {
    differing += run.sectors;
    const uint32_t first = static_cast<uint32_t>(p.FlashBase) + run.offset;
    facts.differing.append({first, first + uint32_t(run.sectors) * sector - 1});
  }
  facts.sectorsDiffering = differing;
  LogLine(host, FormatText(Text(Msg::ComparedSectors), {sectors, differing}));
  return runs;
}

void FlashRun::reportComparison(const std::vector<SectorRun> &runs) {
  if (runs.empty()) {
    holdsImage();
    return;
  }
  // The flash differs: the comparison's answer, told as the job's failure.
  facts.checks << JobCheck::FlashCrc;
  facts.fail(FailureKind::CheckFailed);
  code = kDiffers;
  const QString text = core::ClosingLine(facts);
  host.setStatus(text);
  throw EFlashError(text);
}

void FlashRun::holdsImage() {
  JobFacts held = facts;
  held.succeeded = true;
  host.setProgress(job.line.shown().progressMax);
  host.setStatus(core::ClosingLine(held));
}

void FlashRun::flashChanged(ImageSource &image) {
  const std::vector<SectorRun> runs = compare(image);
  const uint32_t whole = image.flashCrcs().image;
  for (const SectorRun &run : runs) {
    toSend += run.length;
    facts.sectorsWritten += run.sectors;
  }
  speed.start();
  for (size_t i = 0; i < runs.size(); ++i) {
    const SectorRun &run = runs[i];
    // Read and checked against the measure before they go: a file changed since is caught
    // before this run's copy.
    const QByteArray bytes = image.readMeasuredAt(run.offset, run.length);
    qsizetype at = 0;
    writeRange(
        image, run.offset, run.length,
        [&](int maxBytes) {
          const QByteArray block = bytes.mid(at, maxBytes);
          at += block.size();
          return block;
        },
        i + 1 == runs.size());
  }
  image.close();
  if (!runs.empty()) {
    DrainReceive(ctx);
    facts.enter(JobStep::FlashCheck);
    checkCrc(Text(Msg::CalculatingFlashCrc), static_cast<uint32_t>(p.FlashBase), imageSize, whole,
             {-8, Text(Msg::FlashCrcNoAnswer), FailureKind::NoAnswer},
             {-9, Text(Msg::FlashCrcDiffers), FailureKind::CheckFailed});
    facts.holds = BoxHolds::WrittenVerified;
    LogLine(host,
            FormatText(Text(Msg::SentSectors), {core::GroupedNumber(facts.bytesSent),
                                                facts.sectorsWritten, facts.sectorsCompared}));
  }
  trailingErase();
  if (runs.empty())
    holdsImage(); // nothing was flashed: no word of a flash-copy
  else
    succeed();
}

ImageSource FlashRun::openImage() {
  const std::optional<QString> &path = job.file;
  if (!path) {
    code = kCancelled;
    throw EAbortError(QString());
  }
  host.writeLog(1, *path, true);
  auto opened = ImageSource::OpenFile(*path);
  if (const auto *error = std::get_if<ImageOpenError>(&opened)) {
    const QString text = ImageOpenFailed(*path, error->code, error->description);
    host.message(text, MessageKind::Error);
    code = kCancelled;
    facts.fail(FailureKind::BadInput);
    throw EAbortError(text);
  }
  return std::move(std::get<ImageSource>(opened));
}

// Every failed step but the size check clears the bar; the lock-bit failure logs nothing.
void FlashRun::fail(int resultCode, const QString &stepText, FailureKind kind) {
  code = resultCode;
  facts.fail(kind);
  const QString text = StepFailure(job, stepText);
  if (resultCode != -1) {
    host.setProgress(0);
    host.setStatus(text);
    host.repaint();
  } else {
    host.setStatus(text);
  }
  if (resultCode != -5)
    LogLine(host, text);
  throw EFlashError(text);
}

void FlashRun::checkSize(ImageSource &image) {
  // Compared in 64 bits: a file of 4 GiB and a few bytes is too big, not a few bytes long.
  if (image.size() > p.FlashSize) {
    image.close();
    fail(-1, Text(Msg::FileTooBig), FailureKind::BadInput);
  }
  imageSize = static_cast<uint32_t>(image.size());
  facts.bytes = imageSize;
}

void FlashRun::applyJffs2Rule(ImageSource &image) {
  trailing =
      PlanTrailingErase(imageSize, p, [&](int64_t offset) { return image.hasMagicAt(offset); });
  // The search for the magic reads at other offsets, while upload() takes its blocks in sequence
  // from the first byte.
  image.rewind();
  const auto log = [&](const QString &text, int64_t value) {
    host.writeLog(1, text + Hex(value), true);
  };
  log(QStringLiteral("imgSize 0x"), imageSize);
  log(QStringLiteral("Found Jffs2 magic at 0x"), trailing.magicOffset);
  log(QStringLiteral("BoxInfo.KV_FLASHOSSIZE 0x"), p.FlashSize);
  // The first pair is the plan before the layout check, the second the erase really on offer; when
  // the second pair is zero, no question is asked.
  log(QStringLiteral("EraseStart 0x"), trailing.plannedStart);
  log(QStringLiteral("EraseSize 0x"), trailing.plannedLength);
  log(QStringLiteral("EraseStart 0x"), trailing.start);
  log(QStringLiteral("EraseSize 0x"), trailing.length);
  if (trailing.flashAddress != 0)
    eraseWish =
        host.askYesNo(Question::EraseRest, Text(Msg::EraseRestQuestion), MessageKind::Confirmation);
  else
    LogLine(host, Text(Msg::NoJffs2Found));
}

uint32_t FlashRun::upload(ImageSource &image, uint32_t length,
                          const std::function<QByteArray(int maxBytes)> &next, bool lastUse) {
  savedLogLevel = job.line.logLevel();
  job.line.logLevel() = 0; // no per-packet trace while thousands of blocks go out
  host.setProgressRange(0, static_cast<int>(toSend));
  host.setProgress(static_cast<int>(facts.bytesSent));
  StatusAndLog(host, Text(Msg::UploadingFile));
  host.repaint();
  facts.enter(JobStep::Upload);

  if (mode == Mode::Whole)
    speed.start();
  uint32_t rangeCrc = 0xFFFFFFFF;
  uint32_t sent = 0;
  uint32_t ramAddress = static_cast<uint32_t>(p.RamAddress);
  while (sent < length) {
    const QByteArray block = next(kMaxWriteBlock);
    const auto *bytes = reinterpret_cast<const uint8_t *>(block.constData());
    const auto size = static_cast<uint16_t>(block.size());
    rangeCrc = support::UpdateCrc32(rangeCrc, bytes, size);
    const CommandResult r = RunWriteMemory(ctx, host, ramAddress, std::span(bytes, size));
    ramAddress += size;
    if (!r.ok) {
      image.close();
      fail(-2,
           UploadAborted(ctx.line->connected() ? Text(Msg::BoxStoppedAnswering)
                                               : Text(Msg::Cancelled)),
           FailureKind::NoAnswer);
    }
    sent += size;
    facts.bytesSent += size;
    host.setProgress(static_cast<int>(facts.bytesSent));
    if (const auto text = speed.update(facts.bytesSent, toSend))
      host.setPanel(2, *text);
    host.doEvents();
  }

  host.setPanel(2, QString());
  if (lastUse)
    image.close();
  job.line.logLevel() = savedLogLevel;
  std::this_thread::sleep_for(kSettleAfterImageUpload);
  return rangeCrc;
}

// Has the box compute the CRC-32 of what it holds at address and compares it with the
// image's: no answer and a different value are failures of their own.
void FlashRun::checkCrc(const QString &status, uint32_t address, uint32_t length, uint32_t expected,
                        const CrcFailure &noAnswer, const CrcFailure &differs) {
  StatusAndLog(host, status);
  host.repaint();
  const CommandResult r =
      RunCalcCrc32(ctx, host, address, length, int(kFlashCrcReplyTimeout.count()));
  if (!r.ok)
    fail(noAnswer.code, noAnswer.text, noAnswer.kind);
  if (ctx.value != expected)
    fail(differs.code, differs.text, differs.kind);
}

void FlashRun::clearLockBits() {
  facts.enter(JobStep::LockBits);
  if (doClearLockbits(job) < 0)
    fail(-5, Text(Msg::ResettingLockBitsFailed), FailureKind::BoxError);
}

void FlashRun::erase(JobStep step, uint32_t start, int32_t length, int failureCode) {
  host.setProgressRange(0, 100);
  host.setProgress(0);
  const UncutStep uncut(facts, step);
  const CommandResult r = RunEraseFlash(ctx, host, start, static_cast<uint32_t>(length),
                                        int(kEraseReplyTimeout.count()));
  if (!r.ok)
    fail(failureCode, Text(Msg::EraseFailed), KindOf(r));
}

void FlashRun::copy(uint32_t offset, uint32_t length) {
  DrainReceive(ctx);
  StatusAndLog(host, Text(Msg::BoxFlashingFromMemory));
  host.setProgressRange(0, p.FlashProgressMax);
  host.setProgress(0);
  host.repaint();
  facts.holds = BoxHolds::PartlyWritten;
  const CommandResult r = [&] {
    const UncutStep uncut(facts, JobStep::Copy);
    return RunCopyToFlash(ctx, host, static_cast<uint32_t>(p.FlashBase) + offset,
                          static_cast<uint32_t>(p.RamAddress), length);
  }();
  if (!r.ok)
    fail(-7, FormatText(Text(Msg::CopyFailed), {r.result}), KindOf(r));
  if (offset == 0 && length == imageSize)
    facts.holds = BoxHolds::Written;
  host.setProgress(job.line.shown().progressMax);
}

void FlashRun::succeed() {
  StatusAndLog(host, Text(Msg::CopySucceeded));
  host.setProgress(job.line.shown().progressMax);
  host.repaint();
  host.message(Text(Msg::FlashSucceeded), MessageKind::Information);
}

JobResult FlashRun::finish(const std::optional<JobFailure> &caught) {
  QString failure;
  if (caught) {
    failure = caught->text;
    if (caught->kind != JobFailure::Kind::Failed && caught->kind != JobFailure::Kind::Aborted) {
      // Anything unforeseen leaves the box in an unknown state: the program ends.
      code = kUnexpected;
      facts.fail(FailureKind::Other);
      failure = Text(Msg::AbortedByUser);
      if (!fileProblem.isEmpty())
        failure += QStringLiteral("\r\n") + fileProblem;
      host.message(failure, MessageKind::Error);
    }
  }
  if (code < 0)
    host.message(job.line.shown().status, MessageKind::Error);
  job.line.logLevel() = savedLogLevel;
  host.setPanel(2, QString());
  SetReplyTimeout(ctx, kReplyTimeout);
  host.enableButtons(true);
  if (code == kUnexpected)
    host.terminate();
  if (code == 0)
    return {JobStatus::Succeeded, code, {}};
  if (code == kCancelled && failure.isEmpty())
    return {JobStatus::Cancelled, code, {}};
  return {JobStatus::Failed, code, failure};
}

} // namespace

JobResult doFlash(const JobContext &job, bool fromFile) {
  Mode mode = job.onlyChanged && fromFile ? Mode::OnlyChanged : Mode::Whole;
  if (mode == Mode::OnlyChanged && !job.profile.VerifyFlashCrc) {
    // A bench of mixed models runs on: this one gets the whole image.
    LogLine(job.host, FormatText(Text(Msg::CannotCompareFlashingAll), {job.facts.model}));
    mode = Mode::Whole;
  }
  FlashRun run(job, mode);
  return run.finish(RunGuarded([&] { run.execute(fromFile); }));
}

JobResult doVerify(const JobContext &job) {
  FlashRun run(job, Mode::Compare);
  return run.finish(RunGuarded([&] { run.execute(true); }));
}

int doClearLockbits(const JobContext &job) {
  Host &host = job.host;
  kv_context &ctx = job.link;
  const BoxProfile &p = job.profile;
  // Kept here, handed to every request and written back at the end, so the caller finds its own
  // time-out in ctx.
  const int timeoutS = ctx.timeout_s;
  host.writeLog(1, QString(), true);
  host.setStatus(Text(Msg::ClearingLockBits));
  host.repaint();
  const bool cleared =
      RunSetLockBits(ctx, host, 0, static_cast<uint32_t>(p.FlashBase), timeoutS).ok;
  // The outcome of the clear request goes to the status only; the return value is decided by the
  // loop below.
  host.setStatus(cleared ? Text(Msg::ClearingLockBitsDone) : Text(Msg::ClearingLockBitsFailed));
  host.repaint();
  int result = 0;
  // Starts at the first sector behind the image area. With FlashSize 0x7C0000, LockBitsEnd
  // 0x800000 and SectorSize 0x20000, offsets 0x7C0000 and 0x7E0000 are protected; with LockBitsEnd
  // not above FlashSize the loop does nothing and the result is 0.
  for (int64_t offset = p.FlashSize; offset < p.LockBitsEnd; offset += p.SectorSize) {
    const auto address = static_cast<uint32_t>(p.FlashBase) + static_cast<uint32_t>(offset);
    host.writeLog(
        2, QStringLiteral("protecting block at 0x%1").arg(Hex(address), 8, QLatin1Char('0')), true);
    if (!RunSetLockBits(ctx, host, 1, address, timeoutS).ok) {
      host.setStatus(Text(Msg::SettingLockBitsFailed));
      result = -1;
      break;
    }
  }
  if (result == 0) {
    host.setStatus(Text(Msg::SettingLockBitsDone));
    host.repaint();
  }
  ctx.timeout_s = timeoutS;
  return result;
}

} // namespace kelvaup::jobs
