#include "jobs/FlashJob.h"

#include "core/BoxLine.h"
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

#include <chrono>
#include <thread>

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

QString Hex(int64_t value) {
  return QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

// A command that got no reply reads -1; any other failed result is the box's own answer.
FailureKind KindOf(const CommandResult &r) {
  return r.result == -1 ? FailureKind::NoAnswer : FailureKind::BoxError;
}

class FlashRun {
public:
  explicit FlashRun(const JobContext &job)
      : job(job), host(job.host), ctx(job.link), p(job.profile), facts(job.facts) {}

  void execute(bool fromFile);
  void steps(bool fromFile);
  JobResult finish(const std::optional<JobFailure> &failure);

  int code = 0;

private:
  ImageSource openImage();
  [[noreturn]] void fail(int resultCode, const QString &text, FailureKind kind);
  void checkSize(ImageSource &image);
  void applyJffs2Rule(ImageSource &image);
  void upload(ImageSource &image);
  struct CrcFailure {
    int code;
    QString text;
    FailureKind kind;
  };
  void checkCrc(const QString &status, uint32_t address, const CrcFailure &noAnswer,
                const CrcFailure &differs);
  void clearLockBits();
  void erase(JobStep step, uint32_t start, int32_t length, int failureCode);
  void copy();
  void succeed();

  const JobContext &job;
  Host &host;
  kv_context &ctx;
  const BoxProfile p;
  JobFacts &facts;
  int32_t savedLogLevel = 0;
  uint32_t imageSize = 0;
  uint32_t crc = 0xFFFFFFFF;
  TrailingErase trailing;
  bool eraseWish = false;
  QString fileProblem; // the file's name and the system's words when reading it failed
};

void FlashRun::execute(bool fromFile) {
  try {
    steps(fromFile);
  } catch (const ImageChangedError &) {
    // Caught before the last block went out: the box never holds the image whole.
    fail(kImageChanged, Text(Msg::ImageChanged), FailureKind::BadInput);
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
  if (fromFile) {
    image.measure();
    facts.sentCrc32 = image.recordCrc32();
  }
  if (p.UseErase)
    applyJffs2Rule(image);
  upload(image);
  facts.enter(JobStep::RamCheck);
  checkCrc(Text(Msg::CalculatingRamCrc), static_cast<uint32_t>(p.RamAddress),
           {-3, Text(Msg::RamCrcNoAnswer), FailureKind::NoAnswer},
           {-4, Text(Msg::RamCrcDiffers), FailureKind::CheckFailed});
  facts.checks << JobCheck::RamCrc;
  DrainReceive(ctx);
  SetReplyTimeout(ctx, kLockBitsReplyTimeout);
  if (p.UseLockBits)
    clearLockBits();
  if (p.UseErase) {
    DrainReceive(ctx);
    StatusAndLog(host, Text(Msg::ErasingFlash));
    facts.holds = BoxHolds::PartlyWritten;
    erase(JobStep::Erase, static_cast<uint32_t>(p.FlashBase), static_cast<int32_t>(imageSize), -6);
  }
  copy();
  if (p.VerifyFlashCrc) {
    DrainReceive(ctx);
    facts.enter(JobStep::FlashCheck);
    checkCrc(Text(Msg::CalculatingFlashCrc), static_cast<uint32_t>(p.FlashBase),
             {-8, Text(Msg::FlashCrcNoAnswer), FailureKind::NoAnswer},
             {-9, Text(Msg::FlashCrcDiffers), FailureKind::CheckFailed});
    facts.checks << JobCheck::FlashCrc;
    facts.holds = BoxHolds::WrittenVerified;
  } else {
    facts.checks << JobCheck::FlashNotReadBack;
  }
  if (p.UseErase && eraseWish) {
    DrainReceive(ctx);
    StatusAndLog(host, QStringLiteral("\"flash erase\"..."));
    // The image stays; the rest of the flash is only partly erased if this fails.
    const BoxHolds image = facts.holds;
    facts.holds = BoxHolds::PartlyWritten;
    erase(JobStep::TrailingErase, trailing.flashAddress, trailing.length, -10);
    facts.holds = image;
  }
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
  image.rewind();
  const auto log = [&](const QString &text, int64_t value) {
    host.writeLog(1, text + Hex(value), true);
  };
  log(QStringLiteral("imgSize 0x"), imageSize);
  log(QStringLiteral("Found Jffs2 magic at 0x"), trailing.magicOffset);
  log(QStringLiteral("BoxInfo.KV_FLASHOSSIZE 0x"), p.FlashSize);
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

void FlashRun::upload(ImageSource &image) {
  savedLogLevel = job.line.logLevel();
  job.line.logLevel() = 0; // no per-packet trace while thousands of blocks go out
  host.setProgressRange(0, static_cast<int>(imageSize));
  host.setProgress(0);
  StatusAndLog(host, Text(Msg::UploadingFile));
  host.repaint();
  facts.enter(JobStep::Upload);

  UploadSpeed speed;
  speed.start();
  uint32_t sent = 0;
  uint32_t ramAddress = static_cast<uint32_t>(p.RamAddress);
  while (sent < imageSize) {
    const QByteArray block = image.nextBlock(kMaxWriteBlock);
    const auto *bytes = reinterpret_cast<const uint8_t *>(block.constData());
    const auto length = static_cast<uint16_t>(block.size());
    crc = support::UpdateCrc32(crc, bytes, length);
    const CommandResult r = RunWriteMemory(ctx, host, ramAddress, std::span(bytes, length));
    ramAddress += length;
    if (!r.ok) {
      image.close();
      fail(-2,
           UploadAborted(ctx.line->connected() ? Text(Msg::BoxStoppedAnswering)
                                               : Text(Msg::Cancelled)),
           FailureKind::NoAnswer);
    }
    sent += length;
    host.setProgress(static_cast<int>(sent));
    if (const auto text = speed.update(sent, imageSize))
      host.setPanel(2, *text);
    host.doEvents();
  }

  host.setPanel(2, QString());
  image.close();
  job.line.logLevel() = savedLogLevel;
  std::this_thread::sleep_for(kSettleAfterImageUpload);
}

// Has the box compute the CRC-32 of what it holds at address and compares it with the
// image's: no answer and a different value are failures of their own.
void FlashRun::checkCrc(const QString &status, uint32_t address, const CrcFailure &noAnswer,
                        const CrcFailure &differs) {
  StatusAndLog(host, status);
  host.repaint();
  const CommandResult r =
      RunCalcCrc32(ctx, host, address, imageSize, int(kFlashCrcReplyTimeout.count()));
  if (!r.ok)
    fail(noAnswer.code, noAnswer.text, noAnswer.kind);
  if (ctx.value != crc)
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

void FlashRun::copy() {
  DrainReceive(ctx);
  StatusAndLog(host, Text(Msg::BoxFlashingFromMemory));
  host.setProgressRange(0, p.FlashProgressMax);
  host.setProgress(0);
  host.repaint();
  facts.holds = BoxHolds::PartlyWritten;
  const CommandResult r = [&] {
    const UncutStep uncut(facts, JobStep::Copy);
    return RunCopyToFlash(ctx, host, static_cast<uint32_t>(p.FlashBase),
                          static_cast<uint32_t>(p.RamAddress), imageSize);
  }();
  if (!r.ok)
    fail(-7, FormatText(Text(Msg::CopyFailed), {r.result}), KindOf(r));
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
  FlashRun run(job);
  return run.finish(RunGuarded([&] { run.execute(fromFile); }));
}

int doClearLockbits(const JobContext &job) {
  Host &host = job.host;
  kv_context &ctx = job.link;
  const BoxProfile &p = job.profile;
  const int timeoutS = ctx.timeout_s;
  host.writeLog(1, QString(), true);
  host.setStatus(Text(Msg::ClearingLockBits));
  host.repaint();
  const bool cleared =
      RunSetLockBits(ctx, host, 0, static_cast<uint32_t>(p.FlashBase), timeoutS).ok;
  host.setStatus(cleared ? Text(Msg::ClearingLockBitsDone) : Text(Msg::ClearingLockBitsFailed));
  host.repaint();
  int result = 0;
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
