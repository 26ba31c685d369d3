#include "SmallJobs.h"

#include "FlashJob.h"
#include "JobText.h"

#include "Globals.h"
#include "Host.h"
#include "ModelProfile.h"
#include "commands.h"
#include "mylocales.h"

namespace {

// The erase button waits as long as the link's usual time-out, a second per send.
constexpr int kEraseButtonTimeout = 1;

JobResult Failed(Host &host, int code, const QString &text) {
  host.setProgress(0);
  StatusAndLog(host, text);
  host.repaint();
  host.enableButtons(true);
  return {JobStatus::Failed, code, text};
}

} // namespace

JobResult FlashErase(Host &host, kv_context &ctx) {
  const TModelProfile &p = ModelProfile;
  host.enableButtons(false);
  if (!host.askYesNo(LocalText(59, QStringLiteral("Really erase entire flash without Bmon?")),
                     MessageKind::Confirmation)) {
    host.enableButtons(true);
    return {JobStatus::Cancelled, 0, {}};
  }
  if (doClearLockbits(host, ctx) < 0)
    return Failed(host, -1, LocalText(22, QStringLiteral("ERROR resetting lock-bits!!")));

  StatusAndLog(
      host,
      LocalText(32, QStringLiteral("erasing complete flash (without bmon stage of course)...")));
  host.setProgressRange(0, 100);
  host.setProgress(0);
  const CommandResult r = RunEraseFlash(ctx, host, static_cast<uint32_t>(p.FlashBase),
                                        static_cast<uint32_t>(p.FlashSize), kEraseButtonTimeout);
  if (!r.ok)
    return Failed(
        host, -2,
        LocalText(24, QStringLiteral("ERROR, flash-erase failed, box will be unusable now!!")));
  host.setProgress(host.progressMax());
  StatusAndLog(host, LocalText(33, QStringLiteral("OK, flash erased")));
  host.repaint();
  host.enableButtons(true);
  return {JobStatus::Succeeded, 0, {}};
}

JobResult Ping(Host &host, kv_context &ctx) {
  host.enableButtons(false);
  host.writeLog(1, QString(), true);
  const CommandResult r = RunSendNop(ctx, host);
  host.writeLog(1, QStringLiteral("server: got NOP, result: %1").arg(r.result), true);
  JobResult result{JobStatus::Succeeded, r.result, {}};
  if (r.ok) {
    LogLine(host,
            LocalText(11, QStringLiteral("Ping result: OK, box is alive and speaking to us ;-)")));
  } else {
    result = {JobStatus::Failed, r.result, LocalText(12, QStringLiteral("Ping result: NOT OK!!!"))};
    LogLine(host, result.failure);
  }
  host.enableButtons(true);
  return result;
}

JobResult FlashSecondStage(Host &host, kv_context &ctx) {
  const QString question =
      LocalText(65, QStringLiteral("This restores the 2nd stage bootloader only. Afterwards")) +
      QStringLiteral("\r\n") +
      LocalText(66, QStringLiteral("you can flash the box via browser or CompactFlash.")) +
      QStringLiteral("\r\n") + LocalText(67, QStringLiteral("Continue?"));
  if (!host.askYesNo(question, MessageKind::Confirmation))
    return {JobStatus::Cancelled, 0, {}};
  return doFlash(host, ctx, false);
}

bool ToggleRecoverBadSectors(Host &host, bool checked) {
  if (checked) {
    checked = false;
  } else {
    const QString warning = LocalText(
        88, QStringLiteral(
                "This option applies to kv14, kv12, kv43, kv52, kv51 and kv54 ONLY and has "
                "absolutely NO effect on other models!\r\n\r\nPlease use this option only if the "
                "support at kelva-multimedia told you so.\r\n\r\nDo you really want to recover "
                "bad sectors?"));
    checked = host.askYesNo(warning, MessageKind::Warning);
  }
  RecoverBadSectors = checked ? 1 : 0;
  return checked;
}
