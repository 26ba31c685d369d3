#include "jobs/SmallJobs.h"

#include "core/BoxLine.h"

#include "core/JobText.h"
#include "core/Timeouts.h"
#include "jobs/FlashJob.h"

#include "core/Host.h"
#include "core/JobContext.h"
#include "i18n/Messages.h"
#include "link/commands.h"

namespace kelvaup::jobs {

using core::BoxHolds;
using core::BoxProfile;
using core::FailureKind;
using core::Host;
using core::JobCheck;
using core::JobContext;
using core::JobResult;
using core::JobStatus;
using core::JobStep;
using core::kReplyTimeout;
using core::LogLine;
using core::MessageKind;
using core::Question;
using core::StatusAndLog;
using core::StepFailure;
using core::UncutStep;
using i18n::Msg;
using i18n::Text;
using link::CommandResult;
using link::RunEraseFlash;
using link::RunSendNop;

namespace {

// The erase button waits as long as the link's usual time-out, a second per send.
constexpr int kEraseButtonTimeout = int(kReplyTimeout.count());

JobResult Failed(const JobContext &job, int code, const QString &stepText, FailureKind kind) {
  Host &host = job.host;
  job.facts.fail(kind);
  const QString text = StepFailure(job, stepText);
  host.setProgress(0);
  StatusAndLog(host, text);
  host.repaint();
  host.enableButtons(true);
  return {JobStatus::Failed, code, text};
}

} // namespace

JobResult FlashErase(const JobContext &job) {
  Host &host = job.host;
  const BoxProfile &p = job.profile;
  host.enableButtons(false);
  if (!host.askYesNo(Question::EraseConfirm, Text(Msg::ReallyEraseFlash),
                     MessageKind::Confirmation)) {
    host.enableButtons(true);
    return {JobStatus::Cancelled, 0, {}};
  }
  job.facts.enter(JobStep::LockBits);
  if (doClearLockbits(job) < 0)
    return Failed(job, -1, Text(Msg::ResettingLockBitsFailed), FailureKind::BoxError);

  StatusAndLog(host, Text(Msg::ErasingWholeFlash));
  host.setProgressRange(0, 100);
  host.setProgress(0);
  job.facts.bytes = p.FlashSize;
  job.facts.holds = BoxHolds::PartlyWritten;
  const CommandResult r = [&] {
    const UncutStep uncut(job.facts, JobStep::Erase);
    return RunEraseFlash(job.link, host, static_cast<uint32_t>(p.FlashBase),
                         static_cast<uint32_t>(p.FlashSize), kEraseButtonTimeout);
  }();
  if (!r.ok)
    return Failed(job, -2, Text(Msg::EraseFailed),
                  r.result == -1 ? FailureKind::NoAnswer : FailureKind::BoxError);
  job.facts.holds = BoxHolds::Erased;
  host.setProgress(job.line.shown().progressMax);
  StatusAndLog(host, Text(Msg::FlashErased));
  host.repaint();
  host.enableButtons(true);
  return {JobStatus::Succeeded, 0, {}};
}

JobResult Ping(const JobContext &job) {
  Host &host = job.host;
  host.enableButtons(false);
  host.writeLog(1, QString(), true);
  job.facts.enter(JobStep::Ping);
  const CommandResult r = RunSendNop(job.link, host);
  host.writeLog(1, QStringLiteral("server: got NOP, result: %1").arg(r.result), true);
  JobResult result{JobStatus::Succeeded, r.result, {}};
  if (r.ok) {
    job.facts.checks << JobCheck::BoxAnswered;
    LogLine(host, Text(Msg::PingOk));
  } else {
    job.facts.fail(r.result == -1 ? FailureKind::NoAnswer : FailureKind::BoxError);
    result = {JobStatus::Failed, r.result, StepFailure(job, Text(Msg::PingNotOk))};
    LogLine(host, result.failure);
  }
  host.enableButtons(true);
  return result;
}

JobResult FlashSecondStage(const JobContext &job) {
  const QString question = Text(Msg::RestoreSecondStageLine1) + QStringLiteral("\r\n") +
                           Text(Msg::RestoreSecondStageLine2) + QStringLiteral("\r\n") +
                           Text(Msg::Continue);
  // No buttons are switched here: a refusal changes nothing, and doFlash does its own switching.
  if (!job.host.askYesNo(Question::RestoreSecondStage, question, MessageKind::Confirmation))
    return {JobStatus::Cancelled, 0, {}};
  return doFlash(job, false);
}

bool ToggleRecoverBadSectors(Host &host, bool checked) {
  // Removing the mark needs no question; setting it takes a yes to the warning, and a no leaves it
  // unset.
  if (checked) {
    checked = false;
  } else {
    const QString warning = Text(Msg::RecoverBadSectorsWarning);
    checked = host.askYesNo(Question::RecoverBadSectors, warning, MessageKind::Warning);
  }
  return checked;
}

} // namespace kelvaup::jobs
