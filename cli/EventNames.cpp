#include "cli/EventNames.h"

namespace kelvaup::cli {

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

} // namespace kelvaup::cli
