// The box commands: success rules, time-outs, the ReadFlash data stream, progress reports.
#include "tests/unit/link/LinkTest.h"

#include "core/BoxConstants.h"

#include <algorithm>

using namespace kelvaup::core;
using namespace kelvaup::link;

namespace {

constexpr uint32_t kFlash = 0x7F800000;

class Commands : public LinkTest {
protected:
  // The base SetUp resets the link, so attaching has to follow it. At 250 ms per pass, a
  // one-second time-out takes four passes.
  void SetUp() override {
    LinkTest::SetUp();
    Attached();
    tickMs = 250;
  }
  // The box's own request numbers, for the packets it sends while a command runs.
  uint8_t boxSeq = 1;
  // Each call uses up one box sequence number. To play a box that repeats a packet, a test keeps
  // the returned bytes and feeds them again.
  QByteArray Next(QByteArray (*make)(uint8_t, uint32_t, const QByteArray &), uint32_t address,
                  const QByteArray &data) {
    return make(boxSeq++, address, data);
  }
};

// The i / 251 term makes blocks differ: i * 7 alone repeats every 256 bytes, so all 1024-byte
// blocks would be equal and a swapped block would go unnoticed. With it, byte 0 is 0 and byte 1024
// is 4.
QByteArray Pattern(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

} // namespace

TEST_F(Commands, SuccessRules) {
  const auto alive = static_cast<int32_t>(kAliveValue);
  const std::array<uint8_t, 4> data{1, 2, 3, 4};
  struct Case {
    const char *name;
    std::function<CommandResult()> run;
    int32_t answer;
    bool ok;
    int timeout; // timeout_s while the request waits
  };
  const Case cases[] = {
      {"SendNop alive", [&] { return RunSendNop(ctx, host); }, alive, true, 1},
      {"SendNop other value", [&] { return RunSendNop(ctx, host); }, 1, false, 1},
      {"WriteMemory 0", [&] { return RunWriteMemory(ctx, host, 0x800000, data); }, 0, true, 1},
      {"WriteMemory negative", [&] { return RunWriteMemory(ctx, host, 0x800000, data); }, -3, false,
       1},
      {"CalcCrc32 any value", [&] { return RunCalcCrc32(ctx, host, kFlash, 64, 12); },
       static_cast<int32_t>(0x89ABCDEF), true, 12},
      {"EraseFlash all", [&] { return RunEraseFlash(ctx, host, kFlash, 0x20000, 3); }, 0x20000,
       true, 3},
      {"EraseFlash short", [&] { return RunEraseFlash(ctx, host, kFlash, 0x20000, 3); }, 0x1FFFF,
       false, 3},
      {"CopyToFlash more", [&] { return RunCopyToFlash(ctx, host, kFlash, 0x800000, 100); }, 101,
       true, 9},
      {"CopyToFlash negative", [&] { return RunCopyToFlash(ctx, host, kFlash, 0x800000, 100); }, -2,
       false, 9},
      {"SetLockBits done", [&] { return RunSetLockBits(ctx, host, 1, kFlash, 2); }, 1, true, 2},
      {"SetLockBits 0", [&] { return RunSetLockBits(ctx, host, 0, kFlash, 1); }, 0, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int timeoutSeen = 0;
    box = [&](const QByteArray &p) {
      timeoutSeen = ctx.timeout_s;
      return BoxAck(static_cast<uint8_t>(p[5]), c.answer);
    };
    const CommandResult r = c.run();
    EXPECT_EQ(r.result, c.answer);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(timeoutSeen, c.timeout);
    EXPECT_EQ(ctx.value, static_cast<uint32_t>(c.answer)) << "the same 32 bits unsigned";
    EXPECT_TRUE(AcksSent().empty()) << "an acknowledgement is never answered";
    EXPECT_EQ(ctx.timeout_s, 1);
  }

  box = nullptr; // no answer at all
  EXPECT_FALSE(RunCalcCrc32(ctx, host, kFlash, 64, 1).ok);
}

TEST_F(Commands, ReadFlashStreamFillsTheBufferAndMovesProgress) {
  // 30 full blocks and a last one of 100 bytes, so the stream ends on a short block.
  const QByteArray flash = Pattern(30720 + 100);
  struct Case {
    const char *name;
    int sent; // bytes the box streams before it acknowledges with that count
    bool ok;
  };
  for (const Case c : {Case{"whole range", static_cast<int>(flash.size()), true},
                       Case{"box sends less", 20480, false}}) {
    SCOPED_TRACE(c.name);
    host.progressPositions.clear();
    // The box sends one block per acknowledgement, then answers the request.
    int offset = 0;
    // The final answer must carry the number of the ReadFlash request, which has to be remembered
    // because the later calls see only acknowledgements.
    uint8_t request = 0;
    // The request releases the first block and each acknowledgement the next one. Once c.sent
    // bytes are out, the next acknowledgement brings the answer with the byte count.
    box = [&](const QByteArray &p) {
      if (p[4] == OpReadFlash)
        request = static_cast<uint8_t>(p[5]);
      else if (p[4] != OpAcknowledge)
        return QByteArray();
      if (offset >= c.sent)
        return BoxAck(request, c.sent);
      const QByteArray block = flash.mid(offset, std::min(1024, c.sent - offset));
      // Advances by a full block even after the short one: 30720 + 1024 is past 30820, which ends
      // the stream. The address below takes the step back off.
      offset += 1024;
      return Next(BoxDataBlock, kFlash + static_cast<uint32_t>(offset - 1024), block);
    };
    const CommandResult r = RunReadFlash(ctx, host, kFlash, static_cast<uint32_t>(flash.size()));
    EXPECT_EQ(r.result, c.sent);
    EXPECT_EQ(r.ok, c.ok);
    ASSERT_EQ(ctx.dl_buffer.size(), static_cast<size_t>(flash.size()));
    const QByteArray got(reinterpret_cast<const char *>(ctx.dl_buffer.data()), flash.size());
    // The buffer has the requested size from the start, so whatever the box did not send stays
    // zero.
    EXPECT_EQ(got, flash.left(c.sent) + QByteArray(flash.size() - c.sent, '\0'));
    // Progress moves on every tenth block, at offsets 0, 10240, 20480 and 30720 for the whole
    // range. A stream of 20480 bytes stops at mark 10240, since no block starts at 20480.
    std::vector<int> marks;
    for (int off = 0; off < c.sent; off += 10240)
      marks.push_back(off);
    EXPECT_EQ(host.progressPositions, marks);
    // The panel shows the offset of the last mark, 30720, not the total of 30820 bytes.
    EXPECT_EQ(host.panels[2], QStringLiteral(" Bytes=%1").arg(marks.back()));
  }
}

TEST_F(Commands, DataBlockMustLieInsideTheBufferAndThePacket) {
  // The handler is called directly here, without a RunReadFlash, so the test sets the base address
  // and the buffer itself.
  ctx.dl_base = static_cast<int32_t>(kFlash);
  struct Case {
    const char *name;
    size_t bufferSize;
    uint32_t address;
    QByteArray packet;
    bool stored;
  };
  const QByteArray one(1, 'a');
  // Offset 99 is the last one that fits in 100 bytes. A block of 11 at offset 90 would end at 101.
  // In the last case 50 bytes would fit the buffer, so only the packet's own length, with 10 data
  // bytes in it, can give the refusal.
  const Case cases[] = {
      {"last byte of the buffer", 100, kFlash + 99, BoxDataBlock(1, kFlash + 99, one), true},
      {"offset equal to the length", 100, kFlash + 100, BoxDataBlock(1, kFlash + 100, one), false},
      {"block runs past the end", 100, kFlash + 90,
       BoxDataBlock(1, kFlash + 90, QByteArray(11, 'a')), false},
      {"address below the base", 100, kFlash - 1, BoxDataBlock(1, kFlash - 1, one), false},
      {"empty buffer", 0, kFlash, BoxDataBlock(1, kFlash, one), false},
      {"count larger than the packet holds", 100, kFlash,
       BoxPacket(OpWriteMemory, 1, Be32(kFlash) + Be32(50) + QByteArray(10, 'a')), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx.dl_buffer.assign(c.bufferSize, 0);
    QByteArray packet = c.packet;
    // The span is then longer than the packet, so the handler has to take the packet's end from
    // its length field.
    packet.resize(kRxBufSize); // as it sits in the receive buffer
    if (c.stored) {
      EXPECT_EQ(HandleDataBlock(ctx, host, Bytes(packet)), 0);
      EXPECT_EQ(ctx.dl_buffer[c.address - kFlash], 'a');
    } else {
      EXPECT_THROW(HandleDataBlock(ctx, host, Bytes(packet)), LinkRangeError);
      // A refused block must not be stored in part either.
      EXPECT_TRUE(std::all_of(ctx.dl_buffer.begin(), ctx.dl_buffer.end(),
                              [](uint8_t b) { return b == 0; }));
    }
  }
}

TEST_F(Commands, RefusedDataBlockFailsTheRunningCommand) {
  // Built once, so that the repeat further down carries the same sequence number. Its offset of
  // 4096 lies outside the 1024 bytes requested.
  const QByteArray outside = Next(BoxDataBlock, kFlash + 4096, QByteArray(16, 'z'));
  box = [&](const QByteArray &p) { return p[4] == OpReadFlash ? outside : QByteArray(); };
  const CommandResult r = RunReadFlash(ctx, host, kFlash, 1024);
  EXPECT_EQ(r.result, -1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Sent().size(), 1u) << "failed at once, not retried, the block not acknowledged";
  EXPECT_EQ(ctx.busy, 1);

  // The box repeats its block; the next command starts clean and works.
  Feed(outside);
  box = [](const QByteArray &p) {
    return p[4] == OpAcknowledge ? QByteArray() : BoxAck(static_cast<uint8_t>(p[5]), 0);
  };
  EXPECT_TRUE(RunWriteMemory(ctx, host, 0, std::array<uint8_t, 1>{}).ok);
}

// Each progress report restarts the wait. The 3-second time-out is used up after 12 silent passes
// of 250 ms, yet the answer comes only on pass 21.
TEST_F(Commands, ProgressReportsKeepALongCommandAlive) {
  int passes = 0;
  everyPass = [&] {
    ++passes;
    if (passes <= 20) // five seconds of erasing, far beyond the 3-second wait
      Feed(BoxProgress(boxSeq++, passes * 5));
    else if (passes == 21)
      Feed(BoxAck(static_cast<uint8_t>(ctx.tx_seq), 0x20000));
  };
  const CommandResult r = RunEraseFlash(ctx, host, kFlash, 0x20000, 3);
  EXPECT_TRUE(r.ok);
  // Without the acknowledgements, the erase request is the only packet left.
  EXPECT_EQ(Sent().size() - AcksSent().size(), 1u) << "never repeated";
  // The last report is 20 * 5 = 100.
  EXPECT_EQ(host.progressPositions.back(), 100);
  EXPECT_GE(host.repaints, 20);
}
