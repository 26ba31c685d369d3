// Connect and Disconnect, and the look at the box address a networked Connect makes first.
#include "session/BoxConnection.h"

#include "core/BoxLine.h"
#include "core/BoxState.h"
#include "core/Host.h"
#include "core/InputChecks.h"
#include "core/Ipv4Address.h"
#include "core/LongTime.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "link/context.h"
#include "net/UdpSockUtil.h"
#include "platform/BoxPing.h"
#include "platform/ComPort.h"
#include "platform/NetworkAddressing.h"

#include <QThread>

#include <algorithm>

namespace kelvaup::session {

using core::BoxState;
using core::CurrentLongTime;
using core::GivenAddress;
using core::Host;
using core::IsOneOf;
using core::MessageKind;
using core::NetworkChoice;
using core::SessionFailure;
using core::SessionState;
using core::SuppliedDataProblem;
using core::UnusableBoxAddress;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using link::ClearLink;
using link::kv_context;
using link::ResetLink;
using platform::IsMakerMac;
using platform::MacForAddress;
using platform::PingBox;
using platform::PortOpenError;
using platform::TComPort;

namespace {

// Message 48, then the port and the system's reason, and whom the device admits.
QString OpenFailureText(const QString &portName, const PortOpenError &error) {
  QString text = Text(Msg::UnableToOpenPort) + QStringLiteral("\r\n") + portName +
                 QStringLiteral(": ") + error.reason;
  // Without a group the text ends at the reason, as in "ttyS0: reason"; otherwise the group fills
  // both arguments of the added line.
  if (!error.group.isEmpty())
    text +=
        QStringLiteral("\r\n") + FormatText(Text(Msg::JoinPortGroup), {error.group, error.group});
  return text;
}

} // namespace

// host, port, box and link are kept as references and must outlive the connection. The default
// sleep blocks the calling thread and converts to unsigned, so a pause must not be negative.
BoxConnection::BoxConnection(Host &host, TComPort &port, BoxState &box, kv_context &link)
    : sleep([](std::chrono::milliseconds ms) {
        QThread::msleep(static_cast<unsigned long>(ms.count()));
      }),
      host(host), port(port), box(box), link(link) {}

bool BoxConnection::Connect(const QString &portName, const QStringList &localAddresses) {
  if (portName.isEmpty()) {
    host.message(Text(Msg::NoPortChosen), MessageKind::Error);
    return false;
  }
  // A data file the loader needs is found missing now, not after the box was switched on.
  if (const std::optional<QString> problem = SuppliedDataProblem()) {
    host.message(*problem, MessageKind::Error);
    return false;
  }
  port.setPort(portName);
  if (!port.open()) {
    host.message(OpenFailureText(portName, port.openError()), MessageKind::Error);
    return false;
  }
  port.purge();
  const NetworkChoice &network = link.line->network();
  if (network.use && !IsOneOf(network.pc, localAddresses)) {
    port.close();
    host.message(Text(Msg::InvalidPcIp), MessageKind::Error);
    return false;
  }
  // Over the network every step needs the box's address; without it only a config-block loader
  // does, and its preparation says so.
  if (network.use && !network.box.value) {
    port.close();
    host.message(UnusableBoxAddress(network.box.text), MessageKind::Error);
    return false;
  }
  open = true;
  host.setConnected(true);
  host.enableButtons(false);

  ConsoleState = WaitBanner;
  host.clearLog();
  // An adapter that holds the box's answers back slows every packet: said once per port.
  if (const QString advice = port.latencyAdvice(); !advice.isEmpty())
    host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + advice, true);
  ConsoleText.clear();
  host.setPanel(0, Text(Msg::BoxType) + QLatin1Char(' '));
  BoxType.clear();
  model = nullptr;
  host.setProgress(0);
  uploadCut = false;
  restarted = false;
  afterCr = false;
  ClearLink(link);

  host.setStatus(Text(Msg::ProbingBoxIp));
  host.doEvents();
  if (network.use)
    ProbeBoxAddress();
  host.setStatus(Text(Msg::SwitchOnBox));
  host.setSessionState(SessionState::WaitingForPowerOn, SessionFailure::None);
  return true;
}

void BoxConnection::Disconnect() {
  ResetLink(link);
  // Stays -1 while the sockets and the port are closed, and goes to 0 only after that.
  link.link_state = -1;
  box.clearLoader();
  if (net::TUdpSockUtil *udp = link.line->udpSock())
    udp->StopListening();
  // Cleared before the port closes, so that a wait checking isOpen ends.
  open = false;
  host.setConnected(false);
  // Each step on its own; a port that already failed must still end closed.
  port.purge();
  port.close();
  // Calling an empty std::function throws, and the rest of the teardown would be skipped.
  if (closeTcpClient)
    closeTcpClient();
  link.link_state = 0;
  host.setProgress(0);
  host.enableButtons(true);
  host.setStatus(QString());
  // A caller that wants another final state must set it after Disconnect, as EndAfterPortGone
  // does.
  host.setSessionState(SessionState::Closed, SessionFailure::None);
}

// The address must have a value; Connect has checked that before calling. The ping goes first
// because reaching a host on the local network makes the system learn its MAC. A foreign MAC only
// brings a warning, and the connection goes on.
void BoxConnection::ProbeBoxAddress() {
  const GivenAddress &box = link.line->network().box;
  if (!PingBox(host, *box.value))
    return;
  const QString mac = MacForAddress(*box.value);
  const QString boxIp = box.text;
  host.writeLog(1, QStringLiteral("Found MAC ") + mac, true);
  if (!IsMakerMac(mac))
    host.message(FormatText(Text(Msg::NotAKelvabox), {boxIp}), MessageKind::Warning);
  // The two-argument arg fills both places in one pass, so a percent sign in the first text is not
  // taken for a place.
  host.writeLog(1, QStringLiteral("Found MAC %1 for IP %2").arg(mac, boxIp), true);
}

} // namespace kelvaup::session
