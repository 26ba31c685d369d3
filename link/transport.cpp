// Sending, the request/acknowledge exchange with retries, and the receive passes of a wait.

#include "link/engine.h"
#include "link/packet.h"
#include "link/trace.h"

#include "core/BoxConstants.h"
#include "core/BoxLine.h"
#include "core/Errors.h"
#include "core/Host.h"
#include "core/Timeouts.h"
#include "net/UdpSockUtil.h"
#include "platform/ReceiveEvent.h"

#include <QHostAddress>

#include <array>

namespace kelvaup::link {

using core::Host;
using core::kBoxLinkPort;
using core::kMaxSends;
using core::kSwitchTransportAfter;
using core::kWaitPass;
using core::SilentAbort;
using net::TUdpSockUtil;
using net::UdpSender;

namespace {

constexpr int kHexDumpBelow = 30;

bool Closing(const kv_context &ctx) {
  return ctx.link_state == -1 || !ctx.line->connected();
}

void TraceSend(Host &host, std::span<const uint8_t> packet, int device, int length) {
  host.writeLog(4,
                QStringLiteral("server: send packet (%1) len: %2, seq 0x%3 : ")
                    .arg(device)
                    .arg(length)
                    .arg(QString::number(PacketView(packet).sequence(), 16).toUpper()),
                false);
  if (length < kHexDumpBelow)
    host.writeLog(4, HexBytes(packet.first(static_cast<size_t>(length))), false);
  host.writeLog(4, QString(), true);
}

// Only the box may answer for the box: a datagram from any other address or port is dropped.
bool FromBox(const kv_context &ctx, Host &host, const UdpSender &sender) {
  const uint32_t boxAddress = Get32(ctx.box_ip.data());
  if (sender.address == boxAddress && sender.port == kBoxLinkPort)
    return true;
  host.writeLog(1,
                QStringLiteral("server: ignoring datagram from %1:%2")
                    .arg(QHostAddress(sender.address).toString())
                    .arg(sender.port),
                true);
  return false;
}

// Over UDP the reply comes straight from the socket, not through the event loop, so a wait's
// first pass need not pump when the last pump is less than a wait pass old: fast exchanges stop
// paying a pump each, and the front end is still pumped at least that often. On the serial line
// the reply's bytes arrive through the event loop, so every wait pumps first there.
bool SkipFirstPump(const kv_context &ctx) {
  return ctx.udp_mode && ctx.device != kDeviceSerial &&
         std::chrono::steady_clock::now() - ctx.last_pump < kWaitPass;
}

int32_t TransactLoop(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device) {
  ctx.retry = 0;
  for (;;) {
    if (ctx.retry > 0)
      host.writeLog(1, QStringLiteral("server: retry  %1").arg(ctx.retry), true);
    if (ctx.udp_mode && ctx.retry > kSwitchTransportAfter && ctx.attaching) {
      host.writeLog(1, QStringLiteral("server: trying other device"), true);
      ctx.device = 1 - ctx.device;
      device = ctx.device;
    }
    if (++ctx.retry > kMaxSends)
      break;
    SendPacket(ctx, host, packet, device);
    const bool got = WaitReply(ctx, host);
    if (!ctx.line->connected() || ctx.handler_failed)
      return -1;
    if (got)
      return ctx.result;
  }
  host.writeLog(1, QStringLiteral("timeout resending packets.."), true);
  return -1;
}

} // namespace

void SendPacket(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device) {
  if (Closing(ctx))
    return;
  if (device == kDeviceDefault)
    device = ctx.device;
  const int length = PacketLength(packet);
  if (static_cast<size_t>(length) > packet.size())
    throw LinkRangeError("packet length exceeds its buffer");
  if (ctx.line->logLevel() >= 4)
    TraceSend(host, packet, device, length);
  const auto *bytes = reinterpret_cast<const char *>(packet.data());
  if (device != kDeviceSerial) {
    if (TUdpSockUtil *sock = ctx.line->udpSock())
      sock->SendBuffer(bytes, length, 0);
    return;
  }
  const int written = ctx.line->serialWrite(bytes, length);
  if (written >= 0 && written < length) // -1: the port failed, which goes unreported
    host.writeLog(1, QStringLiteral("COM - not all bytes written!"), true);
}

int32_t Transact(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device) {
  ctx.handler_failed = false;
  try {
    const int32_t result = TransactLoop(ctx, host, packet, device);
    ctx.handler_failed = false;
    return result;
  } catch (const SilentAbort &) {
    // The UDP component has reported its error through OnError; the command just fails.
    return -1;
  }
}

bool WaitReply(kv_context &ctx, Host &host) {
  if (ctx.link_state == -1) {
    ctx.result = -1;
    return true;
  }
  MarkActivity(ctx);
  for (bool firstPass = true; ctx.tx_seq != ctx.ack_seq; firstPass = false) {
    const bool udpOnly = firstPass && SkipFirstPump(ctx);
    if (udpOnly)
      FrameQueuedBytes(ctx, host);
    else
      PollReceive(ctx, host);
    if (ElapsedSeconds(ctx.last_activity) >= ctx.timeout_s || !ctx.line->connected() ||
        ctx.handler_failed)
      break;
    // A datagram that ends the wait is taken before the next pump: the reply is handled at once.
    // Waiting for the box's datagram alone, the receive itself blocks (one system call instead
    // of a poll and a receive); serial bytes then wait for the next pass's pump.
    if (ctx.tx_seq == ctx.ack_seq)
      break;
    if (udpOnly)
      ReceiveDatagram(ctx, host, kWaitPass);
    else if (ctx.line->receiveEvent().wait(static_cast<int>(kWaitPass.count())))
      ReceiveDatagram(ctx, host);
  }
  return ctx.tx_seq == ctx.ack_seq;
}

void PollReceive(kv_context &ctx, Host &host) {
  host.doEvents();
  ctx.last_pump = std::chrono::steady_clock::now();
  if (!FrameQueuedBytes(ctx, host))
    ReceiveDatagram(ctx, host);
}

bool FrameQueuedBytes(kv_context &ctx, Host &host) {
  uint8_t byte = 0;
  while (ctx.ser_ring.pending) {
    if (ReadSerialByte(ctx, byte) && ParseByte(ctx, host, byte) == -1)
      return true;
  }
  return false;
}

void ReceiveDatagram(kv_context &ctx, Host &host, std::chrono::milliseconds wait) {
  if (!ctx.udp_mode)
    return;
  TUdpSockUtil *sock = ctx.line->udpSock();
  if (!sock)
    return;
  std::array<uint8_t, kUdpReadSize> datagram;
  UdpSender sender;
  auto *bytes = reinterpret_cast<char *>(datagram.data());
  const int n = wait > std::chrono::milliseconds::zero()
                    ? sock->ReceiveFromWaiting(bytes, kUdpReadSize, sender, wait)
                    : sock->ReceiveFrom(bytes, kUdpReadSize, sender, 0);
  if (n <= 0 || !FromBox(ctx, host, sender))
    return;
  // Only the datagram's own bytes: a length field pointing past them drops the packet.
  AcceptPacket(ctx, host, std::span(datagram).first(static_cast<size_t>(n)), kDeviceUdp);
}

void DrainReceive(kv_context &ctx) {
  uint8_t byte = 0;
  if (ctx.udp_mode) {
    std::array<uint8_t, kUdpReadSize> datagram;
    while (ReadUdpSlot(ctx, datagram)) {
    }
  }
  while (ReadSerialByte(ctx, byte)) {
  }
}

} // namespace kelvaup::link
