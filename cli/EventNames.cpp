#include "cli/EventNames.h"

#include <QJsonArray>

namespace kelvaup::cli {

using core::BoxHolds;
using core::FailureKind;
using core::JobCheck;
using core::JobFacts;
using core::JobKind;
using core::JobStep;
using core::MessageKind;
using core::Question;
using core::SessionFailure;
using core::SessionState;

QString StateName(SessionState state) {
  switch (state) {
  case SessionState::Closed:
    return QStringLiteral("closed");
  case SessionState::WaitingForPowerOn:
    return QStringLiteral("waiting-for-power-on");
  case SessionState::UploadingLoader:
    return QStringLiteral("uploading-loader");
  case SessionState::BoxRestarted:
    return QStringLiteral("box-restarted");
  case SessionState::HeldBeforeUpload:
    return QStringLiteral("held-before-loader-upload");
  case SessionState::Attaching:
    return QStringLiteral("attaching");
  case SessionState::ReadyPacket:
    return QStringLiteral("ready-packet");
  case SessionState::ReadySerialHttp:
    return QStringLiteral("ready-serial-http");
  case SessionState::ReadyNetworkHttp:
    return QStringLiteral("ready-network-http");
  case SessionState::Failed:
    return QStringLiteral("failed");
  }
  return {};
}

QJsonValue FailureName(SessionFailure failure) {
  switch (failure) {
  case SessionFailure::None:
    return QJsonValue();
  case SessionFailure::AttachNoAnswer:
    return QStringLiteral("attach-no-answer");
  case SessionFailure::UdpBind:
    return QStringLiteral("udp-bind");
  case SessionFailure::AttachRefused:
    return QStringLiteral("attach-refused");
  case SessionFailure::LoaderNotBuilt:
    return QStringLiteral("loader-not-built");
  case SessionFailure::LoaderNotSent:
    return QStringLiteral("loader-not-sent");
  case SessionFailure::NoCa:
    return QStringLiteral("no-ca");
  case SessionFailure::PortGone:
    return QStringLiteral("port-gone");
  case SessionFailure::BadInput:
    return QStringLiteral("bad-input");
  case SessionFailure::WrongModel:
    return QStringLiteral("wrong-model");
  }
  return QJsonValue();
}

QString QuestionName(Question id) {
  switch (id) {
  case Question::EraseRest:
    return QStringLiteral("erase-rest");
  case Question::EraseConfirm:
    return QStringLiteral("erase-confirm");
  case Question::RestoreSecondStage:
    return QStringLiteral("restore-second-stage");
  case Question::RecoverBadSectors:
    return QStringLiteral("recover-bad-sectors");
  case Question::FlashAgain:
    return QStringLiteral("flash-again");
  }
  return {};
}

QString KindName(MessageKind kind) {
  switch (kind) {
  case MessageKind::Error:
    return QStringLiteral("error");
  case MessageKind::Warning:
    return QStringLiteral("warning");
  case MessageKind::Information:
    return QStringLiteral("information");
  case MessageKind::Confirmation:
    return QStringLiteral("confirmation");
  }
  return {};
}

namespace {

QString JobName(JobKind job) {
  switch (job) {
  case JobKind::Flash:
    return QStringLiteral("flash");
  case JobKind::HttpFlashTcp:
    return QStringLiteral("http-flash-tcp");
  case JobKind::HttpFlashSerial:
    return QStringLiteral("http-flash-serial");
  case JobKind::Backup:
    return QStringLiteral("backup");
  case JobKind::Erase:
    return QStringLiteral("erase");
  case JobKind::Ping:
    return QStringLiteral("ping");
  case JobKind::SecondStage:
    return QStringLiteral("restore-2nd-stage");
  case JobKind::Verify:
    return QStringLiteral("verify");
  }
  return {};
}

QString CheckName(JobCheck check) {
  switch (check) {
  case JobCheck::RamCrc:
    return QStringLiteral("ram-crc32");
  case JobCheck::FlashCrc:
    return QStringLiteral("flash-crc32");
  case JobCheck::FlashNotReadBack:
    return QStringLiteral("flash-not-read-back");
  case JobCheck::BoxCheckedUpload:
    return QStringLiteral("box-checked-upload-crc32");
  case JobCheck::BackupCrc:
    return QStringLiteral("backup-crc32");
  case JobCheck::BoxAnswered:
    return QStringLiteral("box-answered");
  }
  return {};
}

QString StepName(JobStep step) {
  switch (step) {
  case JobStep::None:
    break;
  case JobStep::OpenImage:
    return QStringLiteral("open-image");
  case JobStep::Compare:
    return QStringLiteral("compare");
  case JobStep::Checksum:
    return QStringLiteral("checksum");
  case JobStep::Request:
    return QStringLiteral("request");
  case JobStep::Upload:
    return QStringLiteral("upload");
  case JobStep::RamCheck:
    return QStringLiteral("ram-check");
  case JobStep::LockBits:
    return QStringLiteral("lock-bits");
  case JobStep::Erase:
    return QStringLiteral("erase");
  case JobStep::Copy:
    return QStringLiteral("copy-to-flash");
  case JobStep::FlashCheck:
    return QStringLiteral("flash-check");
  case JobStep::TrailingErase:
    return QStringLiteral("erase-rest");
  case JobStep::BoxWrites:
    return QStringLiteral("box-writes-flash");
  case JobStep::Download:
    return QStringLiteral("download");
  case JobStep::BackupCheck:
    return QStringLiteral("backup-check");
  case JobStep::Save:
    return QStringLiteral("save");
  case JobStep::Ping:
    return QStringLiteral("ping");
  }
  return {};
}

QString HoldsName(BoxHolds holds) {
  switch (holds) {
  case BoxHolds::NothingWritten:
    return QStringLiteral("nothing-written");
  case BoxHolds::PartlyWritten:
    return QStringLiteral("partly-written");
  case BoxHolds::Written:
    return QStringLiteral("written");
  case BoxHolds::WrittenVerified:
    return QStringLiteral("written-verified");
  case BoxHolds::Erased:
    return QStringLiteral("erased");
  }
  return {};
}

} // namespace

QJsonValue FailureKindName(FailureKind kind) {
  switch (kind) {
  case FailureKind::None:
    break;
  case FailureKind::NoAnswer:
    return QStringLiteral("no-answer");
  case FailureKind::BoxError:
    return QStringLiteral("box-error");
  case FailureKind::CheckFailed:
    return QStringLiteral("check-failed");
  case FailureKind::PortGone:
    return QStringLiteral("port-gone");
  case FailureKind::UserStopped:
    return QStringLiteral("user-stopped");
  case FailureKind::BadInput:
    return QStringLiteral("bad-input");
  case FailureKind::FileError:
    return QStringLiteral("file-error");
  case FailureKind::Cancelled:
    return QStringLiteral("cancelled");
  case FailureKind::Other:
    return QStringLiteral("failed");
  }
  return {};
}

QJsonObject FactsFields(const JobFacts &facts, const QString &closingLine) {
  QJsonArray checks;
  for (const JobCheck check : facts.checks)
    checks.append(CheckName(check));
  const bool failed = !facts.succeeded && facts.step != JobStep::None;
  QJsonObject fields{
      {QStringLiteral("job"), JobName(facts.job)},
      {QStringLiteral("model"), facts.model},
      {QStringLiteral("bytes"), qint64(facts.bytes)},
      {QStringLiteral("seconds"), double((facts.milliseconds + 50) / 100) / 10.0},
      {QStringLiteral("checks"), checks},
      {QStringLiteral("failed_step"), failed ? QJsonValue(StepName(facts.step)) : QJsonValue()},
      {QStringLiteral("box_holds"), HoldsName(facts.holds)},
      {QStringLiteral("failure_kind"), FailureKindName(facts.failure)},
      {QStringLiteral("closing_line"), closingLine}};
  // The packet flash and the comparison tell how much of the image went over the line.
  if (facts.job == JobKind::Flash || facts.job == JobKind::Verify) {
    fields.insert(QStringLiteral("sectors_compared"), facts.sectorsCompared);
    fields.insert(QStringLiteral("sectors_written"), facts.sectorsWritten);
    fields.insert(QStringLiteral("bytes_sent"), qint64(facts.bytesSent));
  }
  if (facts.job == JobKind::Verify)
    fields.insert(QStringLiteral("sectors_differing"), facts.sectorsDiffering);
  if (!facts.sha256.isEmpty())
    fields.insert(QStringLiteral("sha256"), facts.sha256);
  return fields;
}

} // namespace kelvaup::cli
