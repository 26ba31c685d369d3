#include "link/attach.h"
#include "link/engine.h"
#include "link/packet.h"

#include "core/BoxConstants.h"
#include "core/BoxLine.h"
#include "core/Host.h"
#include "core/LongTime.h"
#include "core/Timeouts.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "net/UdpSockUtil.h"
#include "platform/BoxPing.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kelvaup::link {

using core::CurrentLongTime;
using core::Host;
using core::kAliveRecheckPause;
using core::kAliveValue;
using core::kAttachEchoAttempts;
using core::kAttachEchoGrace;
using core::kAttachEchoRetryPause;
using core::kAttachReplyTimeout;
using core::kBoxLinkPort;
using core::kIcmpEchoTimeout;
using core::kMaxAttachRefusals;
using core::kReplyTimeout;
using core::MakerOui;
using core::MessageKind;
using core::NetworkChoice;
using core::SessionFailure;
using core::SessionState;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using net::EUSUError;
using net::TUdpSockUtil;

namespace {

QString Dotted(const std::array<uint8_t, 4> &ip) {
  return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

// Everything the next attach reads goes back to a fresh link's values, so it starts over on
// the serial line and configures the network again.
void ForgetAttach(kv_context &ctx) {
  ctx.link_state = 0;
  ctx.udp_mode = false;
  ctx.device = kDeviceSerial;
  ctx.net_configured = 0;
  ctx.attaching = false;
  ctx.tx_seq = 0;
  ctx.rx_seq = 0;
  ctx.ack_seq = 0;
}

// Failure of the Attach exchange or of the UDP bind: the loader's next Discover tries again.
void AbandonAttach(kv_context &ctx, Host &host, const QString &status, SessionFailure failure) {
  host.setStatus(status);
  host.setSessionState(SessionState::Failed, failure);
  ForgetAttach(ctx);
  ctx.attach_allowed = 1;
  host.setPingEnabled(false);
}

// The box answered, with a refusal. It is logged every time; after a few the program stops
// re-attaching and tells the user once what helps.
void RefuseAttach(kv_context &ctx, Host &host, int32_t result) {
  const QString refused = FormatText(Text(Msg::AttachRefused), {result});
  host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + refused, true);
  AbandonAttach(ctx, host, refused, SessionFailure::AttachRefused);
  if (++ctx.attach_refusals < kMaxAttachRefusals)
    return;
  ctx.attach_allowed = 0;
  host.message(FormatText(Text(Msg::AttachRefusedGiveUp), {ctx.attach_refusals}),
               MessageKind::Warning);
}

// The box's network interface comes up a little after its loader starts; quick failures in the
// first seconds are not counted.
void WaitForEchoReply(const kv_context &ctx, Host &host) {
  QElapsedTimer start;
  start.start();
  int attempts = 0;
  bool answered = false;
  while (!answered && attempts < kAttachEchoAttempts) {
    const auto sinceStart = std::chrono::milliseconds(start.elapsed());
    QElapsedTimer echo;
    echo.start();
    answered = platform::PingBox(host, *ctx.line->network().box.value);
    if (!answered && echo.elapsed() < kIcmpEchoTimeout.count()) {
      if (std::chrono::duration_cast<std::chrono::seconds>(sinceStart) > kAttachEchoGrace)
        attempts += kAttachEchoAttempts;
      std::this_thread::sleep_for(kAttachEchoRetryPause);
    } else {
      ++attempts;
    }
  }
}

bool StartUdpListening(const kv_context &ctx) {
  TUdpSockUtil *udp = ctx.line->udpSock();
  if (!udp)
    return false;
  try {
    udp->StartListening();
    udp->SetListening(true);
  } catch (const EUSUError &) {
    // Reported through OnError already; what counts is whether it listens.
  }
  return udp->Listening();
}

bool ConfirmAlive(kv_context &ctx, Host &host) {
  std::array<uint8_t, kPacketBufSize> packet{};
  SendNop(ctx, packet);
  return Transact(ctx, host, packet, kDeviceDefault) != -1 &&
         static_cast<uint32_t>(ctx.result) == kAliveValue;
}

} // namespace

int32_t HandleDiscover(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device) {
  if (PacketLength(packet) < kDiscoverLength) {
    host.writeLog(1, QStringLiteral("server: discover packet too short, ignored"), true);
    return 0;
  }
  // The box's address is what datagrams are accepted from: a Discover that came over UDP came
  // from it already, and one on the serial line must not move a link attached over UDP.
  if (device == kDeviceUdp || ctx.udp_mode) {
    host.writeLog(1, QStringLiteral("server: got discover packet, the UDP link keeps its address"),
                  true);
    return 0;
  }
  const PacketView view(packet);
  ctx.baud = static_cast<int32_t>(view.word24(kDiscoverBaudAt));
  const std::span<const uint8_t> mac = view.field(kDiscoverMacAt, kMacSize);
  const std::span<const uint8_t> ip = view.field(kDiscoverIpAt, kIpSize);
  std::copy(mac.begin(), mac.end(), ctx.box_mac.begin());
  std::copy(mac.begin(), mac.end(), ctx.announced_mac.begin());
  std::copy(ip.begin(), ip.end(), ctx.box_ip.begin());
  host.writeLog(1,
                QStringLiteral("server: got discover packet, ip %1, baud %2")
                    .arg(Dotted(ctx.box_ip))
                    .arg(ctx.baud),
                true);
  if (ctx.link_state == 0 && ctx.attach_allowed == 1)
    AttachBox(ctx, host);
  return 0;
}

void ConfigureNetwork(kv_context &ctx) {
  const QByteArray oui = QByteArray::fromHex(QByteArray(MakerOui).replace('-', ""));
  ctx.box_mac = {static_cast<uint8_t>(oui[0]),
                 static_cast<uint8_t>(oui[1]),
                 static_cast<uint8_t>(oui[2]),
                 0x00,
                 0x00,
                 0xFF};
  const NetworkChoice &network = ctx.line->network();
  // Connect refuses the network without both addresses; the link stays serial then.
  if (!network.use || !network.box.value || !network.pc.value) {
    ctx.net_configured = 0;
    return;
  }
  const uint32_t box = *network.box.value;
  Put32(ctx.box_ip.data(), box);
  Put32(ctx.pc_ip.data(), *network.pc.value);
  ctx.net_configured = 1;
  if (TUdpSockUtil *udp = ctx.line->udpSock()) {
    udp->SetRemoteAddress(box);
    udp->SetRemotePort(kBoxLinkPort);
    udp->SetLocalPort(kBoxLinkPort);
  }
}

void AttachBox(kv_context &ctx, Host &host) {
  ctx.attach_allowed = 0;
  if (!ctx.udp_mode && !ctx.net_configured)
    ConfigureNetwork(ctx);
  ctx.baud = 115200;
  SetReplyTimeout(ctx, kAttachReplyTimeout);
  ctx.attaching = true;
  host.setSessionState(SessionState::Attaching, SessionFailure::None);

  std::array<uint8_t, kPacketBufSize> packet{};
  Attach(ctx, packet);
  const int32_t answer = Transact(ctx, host, packet, kDeviceDefault);
  SetReplyTimeout(ctx, kReplyTimeout);
  const QString notAnswering = Text(Msg::AttachNoAnswer);
  if (answer == -1) {
    host.writeLog(1, QStringLiteral("attach failed!"), true);
    AbandonAttach(ctx, host, notAnswering, SessionFailure::AttachNoAnswer);
    return;
  }
  if (answer != 0) {
    RefuseAttach(ctx, host, answer);
    return;
  }
  host.setStatus(Text(Msg::AttachedWaitingForSecondAck));
  host.repaint();
  host.writeLog(1,
                QStringLiteral("server: ATTACHED box!, temporary, ip %1, baud %2")
                    .arg(Dotted(ctx.box_ip))
                    .arg(ctx.baud),
                true);

  if (ctx.net_configured == 1 && ctx.box_ip[0] != 0)
    ctx.udp_mode = true;
  if (ctx.udp_mode)
    ctx.device = kDeviceUdp;
  ctx.rx_seq = 1;
  ctx.link_state = 1;

  if (ctx.udp_mode) {
    WaitForEchoReply(ctx, host);
    if (!StartUdpListening(ctx)) {
      host.writeLog(1, QStringLiteral("bind failed!"), true);
      // Not attached after all, so the loader's next Discover can start the sequence again.
      AbandonAttach(ctx, host, QStringLiteral("Unable to bind UDP port, attach aborted!"),
                    SessionFailure::UdpBind);
      return;
    }
  }

  host.doEvents();
  DrainReceive(ctx);
  ctx.alive = ConfirmAlive(ctx, host);
  if (!ctx.alive) {
    host.doEvents();
    DrainReceive(ctx);
    std::this_thread::sleep_for(kAliveRecheckPause);
    ctx.alive = ConfirmAlive(ctx, host);
  }

  if (ctx.alive) {
    host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + Text(Msg::PingOk), true);
    host.setStatus(Text(Msg::AttachedAndReady));
    host.setSessionState(SessionState::ReadyPacket, SessionFailure::None);
    host.enableButtons(true);
    ctx.attaching = false;
    return;
  }
  host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + Text(Msg::PingNotOk), true);
  host.setStatus(notAnswering);
  host.setSessionState(SessionState::Failed, SessionFailure::AttachNoAnswer);
  ForgetAttach(ctx);
  host.enableButtons(true);
}

} // namespace kelvaup::link
