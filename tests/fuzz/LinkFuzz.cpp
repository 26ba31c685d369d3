#include "tests/fuzz/LinkFuzz.h"

#include "tests/fuzz/FuzzTarget.h"

#include "link/engine.h"
#include "link/linkclock.h"
#include "link/packet.h"

using namespace kelvaup::link;

namespace {

LinkTime fakeNow;

} // namespace

ReadFlashRun::ReadFlashRun(int device, std::array<uint8_t, 4> boxIp, int stepMs)
    : boxIp(boxIp), stepMs(stepMs), overUdp(device == kDeviceUdp) {
  fakeNow = LinkTime{} + std::chrono::hours(1);
  SetLinkClock([] { return fakeNow; });
  ResetLink(ctx);
  ctx.line = &host;
  // As AttachBox leaves it: attached, no second attach, requests numbered from 1.
  ctx.link_state = 1;
  ctx.attach_allowed = 0;
  ctx.rx_seq = 1;
  ctx.box_ip = boxIp;
  ctx.device = device;
  ctx.udp_mode = overUdp;
  ctx.net_configured = ctx.udp_mode ? 1 : 0;
  host.recordUpToLevel = 1;
}

ReadFlashRun::~ReadFlashRun() {
  SetLinkClock(nullptr);
}

CommandResult ReadFlashRun::run(const std::function<bool()> &say) {
  host.onDoEvents = [this, &say] {
    fakeNow += std::chrono::milliseconds(stepMs);
    if (!say())
      host.isConnected = false;
  };
  return RunReadFlash(ctx, host, kStart, kLength);
}

void ReadFlashRun::checkInvariants() const {
  FUZZ_CHECK(ctx.dl_buffer.size() == kLength);
  FUZZ_CHECK(ctx.dl_base == static_cast<int32_t>(kStart));
  FUZZ_CHECK(ctx.rx_pos >= 0 && ctx.rx_pos <= kRxBufSize - 1);
  // Over UDP only the attach may tell the PC where the box is; nothing the box sends later, on
  // either line, moves it. (Without UDP the address is not used until the next attach.)
  FUZZ_CHECK(!overUdp || ctx.box_ip == boxIp);
  for (const QByteArray &written : host.serialWrites)
    FUZZ_CHECK(IsWholePacket(written));
}

bool IsWholePacket(QByteArrayView bytes) {
  const std::span<const uint8_t> packet(reinterpret_cast<const uint8_t *>(bytes.data()),
                                        static_cast<size_t>(bytes.size()));
  if (packet.size() < kPayloadAt + kChecksumSize || !PacketView(packet).hasMagic() ||
      static_cast<size_t>(PacketLength(packet)) != packet.size())
    return false;
  return PacketChecksum(packet) == 0;
}
