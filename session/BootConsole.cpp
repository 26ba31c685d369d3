// The boot console: what the box prints before its loader runs, logged and scanned for the
// model's banner and the texts each step waits for; in packet mode the bytes go to the link.
#include "session/BoxConnection.h"

#include "core/BoxLine.h"
#include "core/BoxState.h"
#include "core/Host.h"
#include "core/JobText.h"
#include "core/LogText.h"
#include "core/LongTime.h"
#include "i18n/Messages.h"
#include "link/engine.h"
#include "platform/ComPort.h"
#include "session/BoxModels.h"
#include "session/ConsoleTexts.h"
#include "session/LoaderPreparation.h"

#include <algorithm>

namespace kelvaup::session {

using core::CurrentLongTime;
using core::LogByteText;
using core::SessionFailure;
using core::SessionState;
using core::StatusAndLog;
using i18n::Msg;
using i18n::Text;

// As long as the longest text the console waits for, less one byte.
qsizetype BoxConnection::ConsoleTail() {
  static const qsizetype tail = [] {
    qsizetype longest = std::max({kLoadingRequest.size(), kNoCa.size(), kSerialLoop.size()});
    for (const BoxModel &m : BoxModels())
      longest = std::max({longest, m.banner.size(), m.secondStagePrompt.size()});
    return longest - 1;
  }();
  return tail;
}

void BoxConnection::ComPortRxChar(int count) {
  if (pausing)
    return; // read once the pause is over, as if it had blocked
  if (ConsoleState == PacketMode) {
    const QByteArray bytes = port.read(std::min(count, platform::TComPort::kInputBufferSize));
    if (LoaderNotRunning()) {
      ConsoleText.append(bytes);
      if (BannerSeen()) {
        ConsoleText.clear();
        StartOver();
        return;
      }
      ConsoleText = ConsoleText.right(ConsoleTail());
    }
    link::ReceiveSerialBytes(link, host, bytes.constData(), static_cast<int>(bytes.size()));
    return;
  }
  const QByteArray bytes = port.read(count);
  ConsoleText.append(bytes);
  LogConsoleBytes(bytes);
  HandleConsoleText();
  // A box that keeps printing must not fill the memory: only a tail that a text still to be
  // recognised may have begun in is kept, so each event scans little more than what is new.
  if (ConsoleText.size() > ConsoleTail())
    ConsoleText = ConsoleText.right(ConsoleTail());
}

bool BoxConnection::LoaderNotRunning() const {
  return uploading || ConsoleState == WaitPrompt ||
         (ConsoleState == PacketMode && link.link_state == 0 && !link.attaching);
}

void BoxConnection::HandleConsoleText() {
  if (uploading) {
    // The rest of the loader would go to a boot ROM that prints its banner: the upload stops.
    if (BannerSeen()) {
      restarted = true;
      ConsoleText.clear();
      return;
    }
    // The box asked again while its loader is going up; a second copy would be mixed into it.
    if (ConsoleText.contains(kLoadingRequest)) {
      host.writeLog(1, QStringLiteral("loader upload running: repeated request ignored"), true);
      ConsoleText.clear();
    }
    return;
  }
  if (ConsoleState == WaitPrompt && BannerSeen()) {
    ConsoleText.clear();
    StartOver();
    return;
  }
  if (ConsoleState < PacketMode && DetectBanner())
    return;
  switch (ConsoleState) {
  case WaitOk:
    if (ConsoleText.contains("ok\n") || ConsoleText.contains("ok\r"))
      StartUpload();
    break;
  case HeldBeforeUpload:
    if (ConsoleText.contains("ok\n") || ConsoleText.contains("ok\r"))
      greetingAnswered = true;
    break;
  case WaitLoading:
    if (ConsoleText.contains(kLoadingRequest))
      RunUpload();
    break;
  case WaitPrompt:
    if (ConsoleText.contains(model->secondStagePrompt)) {
      host.setStatus(Text(Msg::InitiatingHttpMode));
      port.write("T", 1);
      ConsoleText.clear();
      ConsoleState = WaitSerialLoop;
    }
    break;
  case WaitSerialLoop:
    EnterHttpMode();
    break;
  default:
    break;
  }
}

// The banners carry a NUL and end in CR: those keep their own texts; a CR's LF is part of its line
// end, a lone LF ends the line too. Any other byte that is not printable text is escaped.
void BoxConnection::LogConsoleBytes(const QByteArray &bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x00)
      host.writeLog(3, QStringLiteral("~"), false);
    else if (b == 0x0D)
      host.writeLog(3, QStringLiteral("\\n"), true);
    else if (b == 0x0A && !afterCr)
      host.writeLog(3, QString(), true);
    else if (b != 0x0A)
      host.writeLog(3, LogByteText(b), false);
    afterCr = b == 0x0D;
  }
  host.writeLog(3, QStringLiteral("#"), false);
}

const BoxModel *BoxConnection::BannerSeen() const {
  const auto models = BoxModels();
  const auto banner = std::find_if(models.begin(), models.end(), [this](const BoxModel &m) {
    return ConsoleText.contains(m.banner);
  });
  return banner == models.end() ? nullptr : &*banner;
}

bool BoxConnection::DetectBanner() {
  const BoxModel *banner = BannerSeen();
  if (!banner)
    return false;
  if (BoxType.isEmpty()) {
    model = banner;
    BoxType = QString::fromLatin1(banner->code);
    const QString boxType = Text(Msg::BoxType) + QLatin1Char(' ') + BoxType;
    // A line of its own, whatever line the boot console's bytes were on.
    host.addLogLine(CurrentLongTime() + QLatin1Char(' ') + boxType);
    host.setPanel(0, boxType);
    host.repaint();
    host.writeLog(1, QString(), true);
  }
  ConsoleText.clear();
  GreetBox();
  return true;
}

void BoxConnection::GreetBox() {
  port.write("kelva", 5);
  if (stopBeforeUpload) {
    greetingAnswered = false;
    ConsoleState = HeldBeforeUpload;
    host.setSessionState(SessionState::HeldBeforeUpload, SessionFailure::None);
    return;
  }
  if (const std::optional<QString> wrong = WrongModelProblem(BoxType, box.models)) {
    // Nothing of a loader goes to a box the job is not for.
    ConsoleState = HeldBeforeUpload;
    StatusAndLog(host, *wrong);
    host.setSessionState(SessionState::Failed, SessionFailure::WrongModel);
    return;
  }
  // A second banner within one connection prepares the model detected first.
  if (!GetLoader(BoxType, link.line->network(), host, box)) {
    host.setSessionState(SessionState::Failed, SessionFailure::LoaderNotBuilt);
  } else if (modelPrepared && !modelPrepared()) {
    host.setSessionState(SessionState::Failed, SessionFailure::BadInput);
  } else {
    ConsoleState = WaitOk;
    host.setSessionState(SessionState::UploadingLoader, SessionFailure::None);
  }
}

// The box was switched off and on before its loader ran: the front end learns of it, and the
// detection starts over as for any new banner (the window waits on until Disconnect, kelvaup-cli
// gives up after a few).
void BoxConnection::StartOver() {
  host.addLogLine(CurrentLongTime() + QLatin1Char(' ') + Text(Msg::BoxRestartedDuringUpload));
  host.setSessionState(SessionState::BoxRestarted, SessionFailure::None);
  GreetBox();
}

} // namespace kelvaup::session
