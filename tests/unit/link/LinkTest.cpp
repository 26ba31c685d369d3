/*
 * Drives the link engine without hardware or real waiting. Whenever the engine calls doEvents,
 * Pass moves a fake clock, lets the scripted box answer the packets written since the last pass,
 * and feeds those answers back as received bytes. Time-outs therefore depend on the number of
 * passes, not on the speed of the machine.
 */
#include "tests/unit/link/LinkTest.h"
#include "tests/support/FreshState.h"

using namespace kelvaup::link;

namespace {
LinkTime fakeNow;
}

QByteArray Be32(uint32_t value) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

// The length counts the whole packet: two magic bytes, two length bytes, opcode, sequence, payload
// and a final XOR over everything before it. An acknowledgement with its 4-byte result is thus 11
// bytes long, the size AcksSent looks for.
QByteArray BoxPacket(uint8_t opcode, uint8_t sequence, const QByteArray &payload) {
  const int length = 7 + static_cast<int>(payload.size());
  QByteArray p;
  p.append('K').append('V');
  p.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
  p.append(static_cast<char>(opcode)).append(static_cast<char>(sequence)).append(payload);
  char x = 0;
  for (char c : p)
    x ^= c;
  return p.append(x);
}

QByteArray BoxAck(uint8_t sequence, int32_t result) {
  return BoxPacket(OpAcknowledge, sequence, Be32(static_cast<uint32_t>(result)));
}

QByteArray BoxDataBlock(uint8_t sequence, uint32_t address, const QByteArray &data) {
  return BoxPacket(OpWriteMemory, sequence,
                   Be32(address) + Be32(static_cast<uint32_t>(data.size())) + data);
}

QByteArray BoxProgress(uint8_t sequence, int32_t position) {
  return BoxPacket(OpProgress, sequence, Be32(static_cast<uint32_t>(position)));
}

std::span<const uint8_t> Bytes(const QByteArray &bytes) {
  return {reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

void LinkTest::SetUp() {
  StartFresh();
  ResetLink(ctx);
  ctx.line = &host;
  fakeNow = LinkTime{} + std::chrono::hours(1);
  SetLinkClock([] { return fakeNow; });
  host.onDoEvents = [this] { Pass(); };
}

void LinkTest::TearDown() {
  SetLinkClock(nullptr);
}

void LinkTest::Attached() {
  ctx.link_state = 1;
  ctx.rx_seq = 1;
}

// The answered count indexes serialWrites, so both must be reset together. The box script,
// everyPass and the clock carry over.
void LinkTest::NextCase() {
  ResetLink(ctx);
  Attached();
  host.serialWrites.clear();
  host.log.clear();
  host.progressPositions.clear();
  answered = 0;
  toPc.clear();
}

void LinkTest::Advance(int ms) {
  fakeNow += std::chrono::milliseconds(ms);
}

void LinkTest::Feed(const QByteArray &bytes) {
  ReceiveSerialBytes(ctx, host, bytes.constData(), static_cast<int>(bytes.size()));
}

std::vector<std::pair<int, int32_t>> LinkTest::AcksSent() const {
  std::vector<std::pair<int, int32_t>> acks;
  for (const QByteArray &p : Sent()) {
    if (p.size() == 11 && p[4] == OpAcknowledge)
      acks.emplace_back(static_cast<uint8_t>(p[5]),
                        static_cast<int32_t>(Get32(Bytes(p).data() + 6)));
  }
  return acks;
}

void LinkTest::Pass() {
  Advance(tickMs);
  // Packets are counted as handled even when no box is set, so a box installed later does not
  // answer old ones.
  for (; answered < host.serialWrites.size(); ++answered) {
    if (box)
      toPc += box(host.serialWrites[answered]);
  }
  if (!toPc.isEmpty()) {
    // Emptied before feeding, so the same bytes cannot be delivered twice.
    const QByteArray bytes = std::exchange(toPc, {});
    Feed(bytes);
  }
  if (everyPass)
    everyPass();
}
