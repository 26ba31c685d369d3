// The hand-over to HTTP mode: the box's serial loop, and whether it is reachable over the network.
#include "session/BoxConnection.h"

#include "core/BoxLine.h"
#include "core/Host.h"
#include "core/Timeouts.h"
#include "i18n/Messages.h"
#include "link/context.h"
#include "platform/BoxPing.h"
#include "session/ConsoleTexts.h"

#include <QElapsedTimer>

namespace kelvaup::session {

using core::kHttpEchoAttempts;
using core::kHttpEchoGrace;
using core::kIcmpEchoTimeout;
using core::MessageKind;
using core::SessionFailure;
using core::SessionState;
using i18n::Msg;
using i18n::Text;

void BoxConnection::EnterHttpMode() {
  if (ConsoleText.contains(kNoCa)) {
    ConsoleText.clear();
    const QString text = Text(Msg::NoCaFound);
    host.writeLog(0, text, true);
    host.setSessionState(SessionState::Failed, SessionFailure::NoCa);
    host.message(text, MessageKind::Error);
    Disconnect();
    return;
  }
  if (!ConsoleText.contains(kSerialLoop))
    return;
  link.udp_mode = false;
  ConsoleText.clear();
  ConsoleState = HttpReady;
  if (link.line->network().use) {
    RunReachabilityLoop();
    if (!link.udp_mode)
      host.writeLog(0, Text(Msg::PingFailedUsingSerial), true);
  }
  const bool networked = link.udp_mode && link.line->network().use;
  host.setStatus(networked ? Text(Msg::NetworkedHttpMode) : Text(Msg::SerialHttpMode));
  host.setSessionState(networked ? SessionState::ReadyNetworkHttp : SessionState::ReadySerialHttp,
                       SessionFailure::None);
  link.link_state = 1;
  host.enableButtons(true);
}

// Echoes that fail quickly in the first seconds (the box's network is still coming up) are
// retried without being counted.
void BoxConnection::RunReachabilityLoop() {
  QElapsedTimer loop;
  loop.start();
  int attempts = 0;
  while (!link.udp_mode && attempts < kHttpEchoAttempts) {
    const qint64 startedAt = loop.elapsed();
    QElapsedTimer echo;
    echo.start();
    link.udp_mode = platform::PingBox(host, *link.line->network().box.value);
    if (link.udp_mode || echo.elapsed() >= kIcmpEchoTimeout.count() ||
        startedAt / 1000 > kHttpEchoGrace.count())
      ++attempts;
  }
}

} // namespace kelvaup::session
