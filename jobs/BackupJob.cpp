#include "jobs/BackupJob.h"

#include "core/JobText.h"
#include "core/Timeouts.h"

#include "core/Errors.h"
#include "core/Host.h"
#include "core/InputChecks.h"
#include "core/JobContext.h"
#include "core/JobRunner.h"
#include "core/ModelProfile.h"
#include "i18n/Messages.h"
#include "link/commands.h"
#include "link/engine.h"
#include "platform/files/WholeFile.h"
#include "support/crc32.h"

#include <algorithm>

namespace kelvaup::jobs {

using core::BackupPathProblem;
using core::BeginBackup;
using core::BoxProfile;
using core::EAbortError;
using core::EFlashError;
using core::FailureKind;
using core::FileProblem;
using core::Host;
using core::JobCheck;
using core::JobContext;
using core::JobFailure;
using core::JobResult;
using core::JobStatus;
using core::JobStep;
using core::kBackupCrcReplyTimeout;
using core::kReplyTimeout;
using core::LogLine;
using core::MessageKind;
using core::RunGuarded;
using core::StatusAndLog;
using core::StepFailure;
using i18n::Msg;
using i18n::Text;
using link::CommandResult;
using link::DrainReceive;
using link::kv_context;
using link::RunCalcCrc32;
using link::RunReadFlash;
using link::SetReplyTimeout;

namespace {

// Pads to eight digits, so 0x1A2B is written as 00001A2B.
QString Hex8(uint32_t value) {
  return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// Starts from 0xFFFFFFFF. The result has to match what the box returns for the same bytes, so seed
// and routine cannot change on this side alone.
uint32_t Crc32Of(const std::vector<uint8_t> &buffer, size_t length) {
  return support::UpdateCrc32Long(0xFFFFFFFF, buffer.data(), length);
}

class BackupRun {
public:
  explicit BackupRun(const JobContext &job)
      : job(job), host(job.host), ctx(job.link), p(job.profile) {}
  void execute();
  JobResult finish(const std::optional<JobFailure> &caught);
  int code = 0;

private:
  static constexpr int kSaveFailed = -5;

  [[noreturn]] void fail(int resultCode, const QString &stepText, FailureKind kind);
  [[noreturn]] void saveFailed(const QString &words);
  void beginSave(const QString &path);

  const JobContext &job;
  Host &host;
  kv_context &ctx;
  const BoxProfile p;
  // Begun before the download, so a target that cannot be written ends the job before it.
  std::optional<platform::FileSave> save;
};

void BackupRun::saveFailed(const QString &words) {
  code = kSaveFailed;
  job.facts.enter(JobStep::Save);
  job.facts.fail(FailureKind::FileError);
  throw EFlashError(Text(Msg::BackupWriteFailed) + QStringLiteral("\r\n") + words);
}

void BackupRun::beginSave(const QString &path) {
  // The save dialog asked before an existing file is replaced; kelvaup-cli's --force did.
  if (const auto problem = BackupPathProblem(path, true))
    saveFailed(*problem);
  auto begun = BeginBackup(path);
  if (const auto *problem = std::get_if<QString>(&begun))
    saveFailed(*problem);
  save.emplace(std::move(std::get<platform::FileSave>(begun)));
}

void BackupRun::execute() {
  host.enableButtons(false);
  const std::optional<QString> &path = job.file;
  if (!path)
    throw EAbortError(QString());
  beginSave(*path);
  code = -1;
  const auto length = static_cast<uint32_t>(p.FlashSize);
  job.facts.bytes = length;
  job.facts.enter(JobStep::Download);
  DrainReceive(ctx);
  StatusAndLog(host, Text(Msg::Downloading));
  host.repaint();
  host.setProgressRange(0, p.FlashSize);
  host.setProgress(0);
  ctx.double_ack = 0;
  // Prepares dl_base, dl_length and a zeroed dl_buffer; the box's data blocks fill it.
  const CommandResult read = RunReadFlash(ctx, host, static_cast<uint32_t>(p.FlashBase), length);
  host.writeLog(1,
                QStringLiteral("doDownload finished with RC=%1, size was=%2")
                    .arg(read.result)
                    .arg(p.FlashSize),
                true);
  host.setPanel(2, QString());
  if (!read.ok)
    fail(-2, Text(Msg::DownloadFailed),
         read.result == -1 ? FailureKind::NoAnswer : FailureKind::BoxError);

  SetReplyTimeout(ctx, kReplyTimeout);
  ctx.double_ack = 0;
  const uint32_t crc = Crc32Of(ctx.dl_buffer, length);
  host.writeLog(1, QStringLiteral("doDownload: local CRC32 = ") + Hex8(crc), true);

  DrainReceive(ctx);
  job.facts.enter(JobStep::BackupCheck);
  StatusAndLog(host, Text(Msg::CalculatingFlashCrc));
  host.repaint();
  const CommandResult check = RunCalcCrc32(ctx, host, static_cast<uint32_t>(p.FlashBase), length,
                                           int(kBackupCrcReplyTimeout.count()));
  if (!check.ok)
    fail(-3, Text(Msg::FlashCrcNoAnswer), FailureKind::NoAnswer);
  host.writeLog(1, QStringLiteral("doDownload: Box CRC32 = ") + Hex8(ctx.value), true);
  if (ctx.value != crc)
    fail(-4, Text(Msg::FlashCrcDiffers), FailureKind::CheckFailed);
  job.facts.checks << JobCheck::BackupCrc;

  code = kSaveFailed;
  job.facts.enter(JobStep::Save);
  host.writeLog(1, *path, true);
  // A failed save leaves an earlier backup at that path as it was.
  const QByteArrayView image(ctx.dl_buffer.data(), static_cast<qsizetype>(length));
  if (const auto error = save->commit(image))
    saveFailed(FileProblem(*path, *error));
  code = 1;
  DrainReceive(ctx);
}

void BackupRun::fail(int resultCode, const QString &stepText, FailureKind kind) {
  code = resultCode;
  job.facts.fail(kind);
  const QString text = StepFailure(job, stepText);
  host.setProgress(0);
  host.setStatus(text);
  host.repaint();
  LogLine(host, text);
  throw EFlashError(text);
}

// Runs after success, failure and abort alike, so the clean-up at its end belongs here and not in
// execute().
JobResult BackupRun::finish(const std::optional<JobFailure> &caught) {
  QString failure;
  if (caught && caught->kind != JobFailure::Kind::Aborted)
    // Anything without a text of its own (no memory for the buffer, for instance) is a
    // failed backup.
    failure =
        caught->kind == JobFailure::Kind::Unknown ? Text(Msg::BackupWriteFailed) : caught->text;
  DrainReceive(ctx);
  if (code == 1) {
    const QString finished = Text(Msg::BackupFinished);
    LogLine(host, finished);
    host.setStatus(finished);
    host.message(Text(Msg::BackupSaved), MessageKind::Information);
  } else if (code < 0) {
    const QString error = Text(Msg::BackupWriteFailed);
    LogLine(host, error);
    host.setStatus(error);
    // The box of a failed save also names the file and the system's reason; one whose port
    // went away says so.
    const bool saveFailed =
        code == kSaveFailed && caught && caught->kind == JobFailure::Kind::Failed;
    const QString gone = StepFailure(job, QString());
    host.message(saveFailed       ? failure
                 : gone.isEmpty() ? error
                                  : error + QStringLiteral("\r\n") + gone,
                 MessageKind::Error);
  }
  ctx.dl_buffer = {};
  SetReplyTimeout(ctx, kReplyTimeout);
  ctx.double_ack = 0;
  host.enableButtons(true);
  if (code == 1)
    return {JobStatus::Succeeded, code, {}};
  if (code == 0)
    return {JobStatus::Cancelled, code, {}};
  return {JobStatus::Failed, code, failure};
}

} // namespace

JobResult doDownload(const JobContext &job) {
  BackupRun run(job);
  return run.finish(RunGuarded([&] { run.execute(); }));
}

} // namespace kelvaup::jobs
