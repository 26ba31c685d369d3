// Packet builders and the checksum, against hand-checked bytes.
#include "tests/unit/link/LinkTest.h"

#include <array>

using namespace kelvaup::link;

namespace {

// Checks each builder's output byte for byte against a hex string, then the counters the builders
// change and the sizes they refuse. The builders write into a caller's buffer and return the
// length. Requests take their sequence from the shared context, so a test sets tx_seq before it
// builds. PacketChecksum is the cross-check: it yields 0 for a packet whose last byte balances the
// XOR of the others.
QByteArray Hex(const char *hex) {
  return QByteArray::fromHex(hex);
}

// Copies only the built part of the buffer; length must not exceed the buffer's size.
QByteArray Built(std::span<const uint8_t> buffer, int length) {
  return QByteArray(reinterpret_cast<const char *>(buffer.data()), length);
}

} // namespace

TEST(Packet, BuildersWriteTheDocumentedLayouts) {
  kv_context ctx;
  ResetLink(ctx);
  ctx.box_mac = {0x02, 0x4B, 0x56, 0x00, 0x00, 0xFF};
  ctx.box_ip = {192, 168, 1, 20};
  ctx.pc_ip = {192, 168, 1, 10};
  const std::array<uint8_t, 3> data{0xAA, 0xBB, 0xCC};
  struct Case {
    const char *name;
    // The builders capture the context by reference, so they see the baud rate and counter set in
    // the loop, not those from when the table was made.
    std::function<int(std::span<uint8_t>)> build;
    const char *bytes;
  };
  // The second byte pair is the total length, checksum included, high byte first: WriteMemory has
  // 15 fixed bytes, so 3 data bytes give 0x12. A request built from counter 0 carries sequence 1,
  // but Attach carries 0.
  const Case cases[] = {
      {"SendNop", [&](auto out) { return SendNop(ctx, out); }, "4B5600070401 1F"},
      {"Acknowledge", [&](auto out) { return Acknowledge(ctx, out, 1, 0); },
       "4B56000B0301 00000000 14"},
      {"Acknowledge -1", [&](auto out) { return Acknowledge(ctx, out, 0x80, -1); },
       "4B56000B0380 FFFFFFFF 95"},
      {"Attach", [&](auto out) { return Attach(ctx, out); },
       "4B5600180100 01C200 024B560000FF C0A80114 C0A8010A 39"},
      {"WriteMemory", [&](auto out) { return WriteMemory(ctx, out, 0x800000, data); },
       "4B5600120501 00800000 00000003 AABBCC 55"},
      {"WriteMemory n=0", [&](auto out) { return WriteMemory(ctx, out, 0x800000, {}); },
       "4B56000F0501 00800000 00000000 96"},
      {"ReadFlash", [&](auto out) { return ReadFlash(ctx, out, 0x7F800000, 0x20000); },
       "4B56000F0601 7F800000 00020000 E8"},
      {"CalcCrc32", [&](auto out) { return CalcCrc32(ctx, out, 0x7F800000, 0x20000); },
       "4B56000F0701 7F800000 00020000 E9"},
      {"EraseFlash", [&](auto out) { return EraseFlash(ctx, out, 0x7F800000, 0x20000); },
       "4B56000F0801 7F800000 00020000 E6"},
      {"CopyToFlash",
       [&](auto out) { return CopyToFlash(ctx, out, 0x7F800000, 0x800000, 0x123456); },
       "4B5600130901 7F800000 00800000 00123456 09"},
      {"SetLockBits", [&](auto out) { return SetLockBits(ctx, out, 1, 0x7FFC0000, 1); },
       "4B5600100A01 01 7FFC0000 00000001 85"},
  };
  for (const Case &c : cases) {
    ctx.baud = 115200;
    ctx.tx_seq = 0; // every request below is the first after an attach
    std::array<uint8_t, kWriteMemoryBufSize> buffer{};
    const int length = c.build(buffer);
    const QByteArray expected = Hex(c.bytes);
    EXPECT_EQ(length, expected.size()) << c.name;
    EXPECT_EQ(Built(buffer, length).toHex(' '), expected.toHex(' ')) << c.name;
    // The whole buffer is passed although the packet is shorter, because the checksum takes its
    // extent from the packet's own length field.
    EXPECT_EQ(PacketChecksum(buffer), 0) << c.name;
  }
}

TEST(Packet, SequenceCounterWrapsAndAttachRestartsIt) {
  kv_context ctx;
  ResetLink(ctx);
  std::array<uint8_t, kPacketBufSize> buffer{};
  // The counter is raised before it is written: 254 gives 255, and the next request wraps to 0.
  ctx.tx_seq = 254;
  SendNop(ctx, buffer);
  EXPECT_EQ(buffer[5], 255);
  SendNop(ctx, buffer);
  EXPECT_EQ(buffer[5], 0);
  EXPECT_EQ(ctx.tx_seq, 0) << "the counter itself wraps, or no acknowledgement could match it";

  ctx.rx_seq = 9;
  Attach(ctx, buffer);
  EXPECT_EQ(buffer[5], 0);
  EXPECT_EQ(ctx.tx_seq, 0);
  // 255 differs from the attach's own sequence 0, so the attach does not look acknowledged before
  // its answer arrives.
  EXPECT_EQ(ctx.ack_seq, 255);
  EXPECT_EQ(ctx.rx_seq, 0);
  ReadFlash(ctx, buffer, 0, 1);
  EXPECT_EQ(buffer[5], 1);
  Acknowledge(ctx, buffer, 77, 0);
  EXPECT_EQ(ctx.tx_seq, 1) << "an acknowledgement is not a request";
}

TEST(Packet, RangeErrors) {
  kv_context ctx;
  ResetLink(ctx);
  std::array<uint8_t, 20> small{};
  const std::array<uint8_t, 6> six{};
  // The 15 fixed bytes plus 6 of data need 21; the 5 bytes in the last call of this group fill the
  // 20 exactly.
  EXPECT_THROW(WriteMemory(ctx, small, 0, six), LinkRangeError) << "21 bytes into 20";
  EXPECT_THROW(Attach(ctx, std::span(small).first(23)), LinkRangeError);
  EXPECT_EQ(ctx.tx_seq, 0) << "a refused build leaves the counter alone";
  EXPECT_EQ(WriteMemory(ctx, small, 0, std::span(six).first(5)), 20);

  const QByteArray nop = Hex("4B5600070401 1F");
  EXPECT_EQ(PacketChecksum(Bytes(nop)), 0);
  QByteArray corrupt = nop;
  corrupt[6] = 0x1E;
  // The result is the XOR that remains, here 0x1F ^ 0x1E = 1.
  EXPECT_EQ(PacketChecksum(Bytes(corrupt)), 1);
  // These six bytes would XOR to 0x18, so the 0 shows that none of them was counted.
  EXPECT_EQ(PacketChecksum(Bytes(Hex("4B5600000401"))), 0) << "length 0 covers nothing";
  // The length field says 7 but only 6 bytes are given, which throws instead of reading past the
  // end.
  EXPECT_THROW(PacketChecksum(Bytes(nop.left(6))), LinkRangeError);
}
