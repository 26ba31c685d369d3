#include "sim/FlashLoader.h"

#include "sim/BoxCrc.h"
#include "sim/Trace.h"

#include <arpa/inet.h>

#include <QJsonArray>

#include <algorithm>
#include <iterator>

using namespace boxpacket;

namespace {

// Console text a loader prints between packets; never a 'K', which would start a frame.
constexpr const char *kNoiseLines[] = {"loader: idle\r\n", "flash: status 0080\r\n",
                                       "eth0: link up 100 Mbit/s\r\n", "\r\n# \r\n",
                                       "dma: done\r\n"};

// The names double as counter keys under "commands", so changing one changes the saved state.
QString opcodeName(uint8_t opcode) {
  switch (opcode) {
  case kAttach:
    return QStringLiteral("Attach");
  case kSendNop:
    return QStringLiteral("SendNop");
  case kWriteMemory:
    return QStringLiteral("WriteMemory");
  case kReadFlash:
    return QStringLiteral("ReadFlash");
  case kCalcCrc32:
    return QStringLiteral("CalcCrc32");
  case kEraseFlash:
    return QStringLiteral("EraseFlash");
  case kCopyToFlash:
    return QStringLiteral("CopyToFlash");
  case kSetLockBits:
    return QStringLiteral("SetLockBits");
  default:
    return QStringLiteral("opcode %1").arg(opcode);
  }
}

// Whole frame sizes, header and checksum included: two 32-bit fields make 6 + 8 + 1 = 15, three
// make 19, and a mode byte with two fields makes 16. The fixed offsets read in execute() depend on
// these minimums.
int minimumLength(uint8_t opcode) {
  switch (opcode) {
  case kWriteMemory:
  case kReadFlash:
  case kCalcCrc32:
  case kEraseFlash:
    return 15;
  case kCopyToFlash:
    return 19;
  case kSetLockBits:
    return 16;
  default:
    return kMinLength;
  }
}

// Padded to eight digits: 0x1F becomes "0x0000001F".
QString hex32(uint32_t value) {
  return QStringLiteral("0x") + QString::number(value, 16).rightJustified(8, '0').toUpper();
}

QString ipAt(const QByteArray &p, int offset) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(byteAt(p, offset))
      .arg(byteAt(p, offset + 1))
      .arg(byteAt(p, offset + 2))
      .arg(byteAt(p, offset + 3));
}

QString transportName(const Route &route) {
  return route.udp ? "udp" : "serial";
}

} // namespace

FlashLoader::FlashLoader(EventLoop &loop, const SimOptions &options, MemoryMap &memory,
                         SimState &state, FaultInjector &faults, BoxWire &wire)
    : loop_(loop), options_(options), memory_(memory), state_(state), faults_(faults), wire_(wire) {
}

void FlashLoader::start() {
  // Starting again while running first clears the old timers, the pending request and any
  // half-received frame.
  stop();
  running_ = true;
  state_.set({"attach", "attached"}, false);
  recordLocks();
  state_.save();
  sendDiscover();
}

void FlashLoader::stop() {
  // Steps scheduled through later() are not cancelled; the new generation makes them do nothing
  // when they fire.
  ++generation_;
  running_ = attached_ = busy_ = false;
  if (pending_)
    loop_.cancel(pending_->timer);
  pending_.reset();
  loop_.cancel(discoverTimer_);
  framer_ = {};
}

// Remembers the generation at scheduling time and compares it when the timer fires. A step
// scheduled in generation 4 is skipped if an Attach has raised it to 5 meanwhile, so an abandoned
// command cannot go on.
void FlashLoader::later(int64_t ms, std::function<void()> fn) {
  loop_.after(ms, [this, generation = generation_, fn = std::move(fn)] {
    if (generation == generation_)
      fn();
  });
}

void FlashLoader::sendDiscover() {
  // Ends the chain of announcements: without this return each call would schedule the next.
  if (!running_ || attached_)
    return;
  QByteArray payload;
  // The baud rate has 24 bits: the low 16 open the payload, the top 8 travel in byte 5 of the
  // header.
  payload.append(char(kBaud >> 8)).append(char(kBaud));
  payload.append(reinterpret_cast<const char *>(options_.mac.data()), 6);
  in_addr ip{};
  ::inet_pton(AF_INET, options_.ip.c_str(), &ip);
  payload.append(reinterpret_cast<const char *>(&ip.s_addr), 4); // network order: first octet first
  // Sent as is: the announcement repeats on a clock, so faults drawn for it would make the
  // fault sequence depend on timing.
  put(Route{}, Outgoing{{}, build(kDiscover, uint8_t(kBaud >> 16), payload), 1});
  // Counted here because put() alone leaves the outgoing packet counters untouched; prepare()
  // keeps those.
  state_.add({"attach", "discover_sent"});
  discoverTimer_ = loop_.after(kDiscoverEveryMs, [this] { sendDiscover(); });
}

// A frame may span several calls, as framer_ keeps its partial bytes. running_ is asked again for
// each byte, so the rest of a chunk is discarded once the loader is stopped.
void FlashLoader::onSerial(const QByteArray &bytes) {
  for (const char c : bytes) {
    if (!running_)
      return;
    if (auto frame = framer_.feed(static_cast<uint8_t>(c), EventLoop::nowMs()))
      onPacket(*frame, Route{});
  }
}

void FlashLoader::onDatagram(const QByteArray &datagram, const sockaddr_in &from) {
  if (!running_)
    return;
  if (options_.faults.serialOnly) {
    state_.countFault("udp_ignored");
    return;
  }
  const uint16_t length = declaredLength(datagram);
  if (length < kMinLength || length > datagram.size()) {
    state_.add({"transports", "malformed_datagrams"});
    return;
  }
  // Bytes after the declared length are cut off, because later checks compare the packet's size
  // with exact lengths such as 24 for Attach.
  onPacket(datagram.left(length), Route{true, from});
}

// The order of the filters matters for repeatable runs: a packet with a bad checksum, or one that
// arrives after the box fell silent, returns before the drop decision and uses up no random
// number.
void FlashLoader::onPacket(const QByteArray &packet, const Route &route) {
  state_.add({"transports", route.udp ? "udp_packets_in" : "serial_packets_in"});
  if (!checksumOk(packet)) {
    state_.add({"transports", "checksum_errors"});
    Trace("rx " + transportName(route) + " checksum error: " + TraceBytes(packet));
    return;
  }
  // requestsTaken_ counts Attaches and newly accepted commands, not repeats. With silentAfter at 3
  // the third is still taken; after it everything is ignored, acknowledgements of the box's own
  // requests included. A value of 0 silences the box from the start.
  if (options_.faults.silentAfter >= 0 && requestsTaken_ >= options_.faults.silentAfter) {
    state_.countFault("silenced");
    return;
  }
  if (faults_.roll(options_.faults.drop)) {
    state_.countFault("dropped");
    Trace("rx " + transportName(route) + " dropped: " + TraceBytes(packet));
    return;
  }
  Trace("rx " + transportName(route) + ": " + TraceBytes(packet));
  switch (byteAt(packet, 4)) {
  case kAcknowledge:
    onAcknowledge(packet);
    return;
  case kDiscover:
    return; // another loader's announcement: nothing to answer
  case kAttach:
    onAttach(packet, route);
    return;
  default:
    onRequest(packet, route);
  }
}

void FlashLoader::onAcknowledge(const QByteArray &packet) {
  // Whole, not only its sequence byte: a program that sends malformed acknowledgements must
  // not get its data blocks and progress reports through.
  if (packet.size() != kAcknowledgeLength) {
    refuseAcknowledge(QStringLiteral("Acknowledge of %1 bytes refused").arg(packet.size()), packet);
    return;
  }
  const uint8_t sequence = byteAt(packet, 5);
  // A request that was resent can be acknowledged twice. The second answer finds nothing pending
  // or a newer sequence and must not complete that newer request.
  if (!pending_ || sequence != pending_->sequence) {
    state_.add({"own_requests", "stale_acks"});
    return;
  }
  // The program answers a data block or a progress report with 0; another result is no answer.
  if (const auto result = static_cast<int32_t>(be32(packet, 6)); result != 0) {
    refuseAcknowledge(QStringLiteral("Acknowledge of sequence %1 with result %2 refused")
                          .arg(sequence)
                          .arg(result),
                      packet);
    return;
  }
  loop_.cancel(pending_->timer);
  // The callback is moved out and pending_ emptied before the call, since the callback often makes
  // the next request. Resetting afterwards would wipe out that new request.
  const auto done = std::move(pending_->done);
  pending_.reset();
  done(true);
}

// Records the refusal and leaves pending_ and its timer alone, so the request is sent again until
// its sends are used up.
void FlashLoader::refuseAcknowledge(const QString &why, const QByteArray &packet) {
  state_.add({"own_requests", "refused_acks"});
  state_.addError(why);
  Trace(why + ": " + TraceBytes(packet));
}

void FlashLoader::onAttach(const QByteArray &packet, const Route &route) {
  ++requestsTaken_;
  const uint8_t sequence = byteAt(packet, 5);
  state_.add({"commands", "Attach"});
  // 6 header bytes, 3 of baud rate, 6 of MAC, two 4-byte addresses and the checksum make 24. A
  // wrong size is answered with -1 and leaves a running command undisturbed.
  if (packet.size() != 24) {
    state_.addError(QStringLiteral("Attach of %1 bytes refused").arg(packet.size()));
    sendAcknowledge(route, sequence, -1);
    return;
  }
  // A new Attach restarts the exchange, whatever was running.
  ++generation_;
  // The raised generation disarms waiting steps, and dropping pending_ discards the callback that
  // would resume the old command. Both are needed, as a command may be waiting on either. This
  // comes before the refusal below, so a refused Attach also ends running work.
  busy_ = false;
  if (pending_)
    loop_.cancel(pending_->timer);
  pending_.reset();
  const uint32_t baud =
      uint32_t(byteAt(packet, 6)) << 16 | uint32_t(byteAt(packet, 7)) << 8 | byteAt(packet, 8);
  state_.set({"attach", "last_request"},
             QJsonObject{{"baud", qint64(baud)},
                         {"mac", QString(packet.mid(9, 6).toHex(':')).toUpper()},
                         {"box_ip", ipAt(packet, 15)},
                         {"pc_ip", ipAt(packet, 19)},
                         {"transport", transportName(route)}});
  if (options_.faults.refuseAttach) {
    state_.countFault("refused_attach");
    sendAcknowledge(route, sequence, 1);
    return;
  }
  attached_ = true;
  loop_.cancel(discoverTimer_);
  // The program's first command must carry sequence 1. The box numbers its own requests
  // separately, and since request() increments first, they start at 1 too.
  expectedSequence_ = 1;
  ownSequence_ = 0;
  lastResult_ = 0;
  state_.set({"attach", "attached"}, true);
  state_.add({"attach", "count"});
  sendAcknowledge(route, sequence, 0);
}

void FlashLoader::onRequest(const QByteArray &packet, const Route &route) {
  const uint8_t sequence = byteAt(packet, 5);
  if (!attached_) {
    state_.add({"sequence", "before_attach"});
    return;
  }
  // Must come before the sequence check: expectedSequence_ has already moved past the running
  // command, so its repeat would otherwise be answered at once with the previous command's result.
  if (busy_) {
    // The answer comes when the running command ends; a repeat must not start it again.
    state_.add(
        {"sequence", sequence == busySequence_ ? "repeats_while_busy" : "ignored_while_busy"});
    return;
  }
  // Tested for equality alone, so any other number, not just the previous one, gets the stored
  // result without being executed.
  if (sequence != expectedSequence_) {
    // Our acknowledgement was lost: answer again, do not execute again.
    state_.add({"sequence", "repeats"});
    sendAcknowledge(route, sequence, lastResult_);
    return;
  }
  // The cast wraps 255 to 0, as the sequence is a single byte.
  expectedSequence_ = uint8_t(sequence + 1);
  ++requestsTaken_;
  // Set before execute(), because a quick command calls finish() inside it. Setting the flag
  // afterwards would leave the box busy for good.
  busy_ = true;
  busySequence_ = sequence;
  execute(packet, Command{byteAt(packet, 4), sequence, route});
}

void FlashLoader::execute(const QByteArray &p, const Command &command) {
  state_.add({"commands", opcodeName(command.opcode)});
  // Checked before any field is read, since a short packet would be read past its end. Unknown
  // opcodes pass with the bare minimum and are refused in the switch.
  if (p.size() < minimumLength(command.opcode)) {
    state_.addError(
        QStringLiteral("%1 of only %2 bytes").arg(opcodeName(command.opcode)).arg(p.size()));
    finish(command, -1);
    return;
  }
  switch (command.opcode) {
  case kSendNop:
    finish(command, static_cast<int32_t>(kAliveValue));
    return;
  case kWriteMemory:
    finish(command, writeMemory(p));
    return;
  case kCalcCrc32:
    finish(command, calcCrc32(be32(p, 6), be32(p, 10)));
    return;
  case kSetLockBits:
    finish(command, setLockBits(byteAt(p, 6), be32(p, 7), be32(p, 11)));
    return;
  // From here on the three long commands may return before they are done; finish() then comes from
  // a later callback and busy_ stays set until it does.
  case kEraseFlash:
    eraseFlash(command, be32(p, 6), be32(p, 10));
    return;
  case kCopyToFlash:
    copyToFlash(command, be32(p, 6), be32(p, 10), be32(p, 14));
    return;
  case kReadFlash:
    readFlash(command, be32(p, 6), be32(p, 10));
    return;
  default:
    state_.addError(QStringLiteral("unknown opcode %1").arg(command.opcode));
    finish(command, -1);
  }
}

// The result is stored before the answer is sent, so if the acknowledgement gets lost, the
// program's repeat finds it in lastResult_. The last command is recorded first too, because
// sendAcknowledge() saves the state.
void FlashLoader::finish(const Command &command, int32_t result) {
  busy_ = false;
  lastResult_ = result;
  state_.set({"last_command"}, QJsonObject{{"opcode", opcodeName(command.opcode)},
                                           {"sequence", command.sequence},
                                           {"result", result},
                                           {"transport", transportName(command.route)}});
  sendAcknowledge(command.route, command.sequence, result);
}

// Makes the random decisions for one packet and updates the counters, but sends nothing. That lets
// sendAcknowledge() save the final counters before put() transmits.
FlashLoader::Outgoing FlashLoader::prepare(const Route &route, const QByteArray &packet) {
  Outgoing out{{}, packet, 1};
  if (faults_.roll(options_.faults.corrupt)) {
    state_.countFault("corrupted");
    const qsizetype at = faults_.next() % out.packet.size();
    // The mask lies between 1 and 255, so the byte is sure to change: a draw of 254 gives 255, a
    // draw of 510 gives 1. A mask of 0 would count a corruption that did not happen.
    out.packet[at] = char(out.packet[at] ^ char(1 + faults_.next() % 255));
  }
  // Testing the route first means UDP packets draw no number for noise.
  if (!route.udp && faults_.roll(options_.faults.noise)) {
    state_.countFault("noise");
    out.noise = kNoiseLines[faults_.next() % std::size(kNoiseLines)];
  }
  if (faults_.roll(options_.faults.duplicate)) {
    state_.countFault("duplicated");
    out.copies = 2;
  }
  // A duplicated packet counts as two.
  state_.add({"transports", route.udp ? "udp_packets_out" : "serial_packets_out"}, out.copies);
  return out;
}

void FlashLoader::put(const Route &route, const Outgoing &out) {
  Trace("tx " + transportName(route) + ": " + TraceBytes(out.packet));
  // Noise goes out once, ahead of the first copy, even when the packet is doubled.
  if (!out.noise.isEmpty())
    wire_.send(route, out.noise);
  for (int i = 0; i < out.copies; ++i)
    wire_.send(route, out.packet);
}

void FlashLoader::transmit(const Route &route, const QByteArray &packet) {
  put(route, prepare(route, packet));
}

void FlashLoader::sendAcknowledge(const Route &route, uint8_t sequence, int32_t result) {
  // The command has already been executed, so the state is saved although nothing is sent. No
  // further random numbers are drawn for this answer.
  if (faults_.roll(options_.faults.loseAck)) {
    state_.countFault("lost_acks");
    state_.save();
    return;
  }
  std::optional<Outgoing> stale;
  if (faults_.roll(options_.faults.staleAck)) {
    state_.countFault("stale_acks");
    // Sequence 0 is preceded by 255 through the cast. The result -1 makes a program that mistakes
    // this for the real answer see a failure.
    stale = prepare(route, acknowledge(uint8_t(sequence - 1), -1));
  }
  const Outgoing ack = prepare(route, acknowledge(sequence, result));
  // Saved before the answer leaves, so whoever reads the answer finds the state up to date.
  state_.save();
  if (stale)
    put(route, *stale);
  put(route, ack);
}

int32_t FlashLoader::writeMemory(const QByteArray &p) {
  const uint32_t address = be32(p, 6);
  const uint32_t count = be32(p, 10);
  if (uint64_t(count) + 15 != uint64_t(p.size())) {
    state_.addError(QStringLiteral("WriteMemory count %1 does not match its packet of %2 bytes")
                        .arg(count)
                        .arg(p.size()));
    return -1;
  }
  if (!memory_.writeRam(address, reinterpret_cast<const uint8_t *>(p.constData()) + 14, count)) {
    state_.addError(
        QStringLiteral("WriteMemory outside RAM: %1 + %2").arg(hex32(address)).arg(count));
    return -1;
  }
  state_.add({"received", "ram_bytes"}, count);
  return 0;
}

int32_t FlashLoader::calcCrc32(uint32_t address, uint32_t length) {
  const uint8_t *data = memory_.read(address, length);
  if (!data) {
    state_.addError(
        QStringLiteral("CalcCrc32 outside memory: %1 + %2").arg(hex32(address)).arg(length));
    return -1;
  }
  state_.append({"received", "crcs"},
                QJsonObject{{"address", hex32(address)}, {"length", qint64(length)}});
  uint32_t reg = UpdateCrc32Reflected(0xFFFFFFFF, data, length);
  const bool inFlash = memory_.inFlash(address, length);
  if (options_.faults.crcLie || (options_.faults.crcLieFlash && inFlash) ||
      (options_.faults.crcLieLonger >= 0 && inFlash && length > options_.faults.crcLieLonger)) {
    state_.countFault("crc_lies");
    reg ^= 1;
  }
  return static_cast<int32_t>(reg);
}

int32_t FlashLoader::setLockBits(uint8_t mode, uint32_t address, uint32_t blocks) {
  // The address is checked before sectorOf() uses it. A refusal answers 0, meaning no sectors were
  // changed.
  if (!memory_.hasLockBits() || !memory_.inFlash(address, 1) || mode > 1) {
    state_.addError(
        QStringLiteral("SetLockBits mode %1 at %2 refused").arg(mode).arg(hex32(address)));
    return 0;
  }
  const uint32_t first = memory_.sectorOf(address);
  // Starting at sector 5 of 8, clearing handles 5, 6 and 7 and answers 3, whatever the block
  // count. Setting 2 blocks locks 5 and 6 and answers 2; setting 9 stops at the end of flash and
  // answers 3.
  uint32_t done = 0;
  // Clearing works like the chip's "clear all block lock bits" from the given block upwards;
  // setting protects the given number of blocks.
  for (uint32_t s = first; s < memory_.sectorCount() && (mode == 0 || done < blocks); ++s, ++done)
    memory_.setLocked(s, mode == 1);
  recordLocks();
  return static_cast<int32_t>(done);
}

// Needs a length of at least 1, since the last byte is found at address + length - 1.
// copyToFlash() ensures it by using no more steps than there are bytes.
std::optional<uint32_t> FlashLoader::firstLockedSector(uint32_t address, uint32_t length) const {
  for (uint32_t s = memory_.sectorOf(address); s <= memory_.sectorOf(address + length - 1); ++s)
    if (memory_.isLocked(s))
      return s;
  return std::nullopt;
}

void FlashLoader::eraseFlash(const Command &command, uint32_t address, uint32_t length) {
  if (!memory_.inFlash(address, length) || length == 0) {
    if (length != 0)
      state_.addError(
          QStringLiteral("EraseFlash outside flash: %1 + %2").arg(hex32(address)).arg(length));
    finish(command, length == 0 ? 0 : -1);
    return;
  }
  state_.append({"received", "erases"},
                QJsonObject{{"address", hex32(address)}, {"length", qint64(length)}});
  // Whole sectors are erased, as on the chip; the sector holding the end goes completely.
  const uint32_t first = memory_.sectorOf(address);
  const uint32_t sectors = memory_.sectorOf(address + length - 1) - first + 1;
  const int steps = static_cast<int>(std::min<uint32_t>(kProgressSteps, sectors));
  auto plan = std::make_shared<StepPlan>();
  plan->command = command;
  plan->steps = steps;
  plan->result = static_cast<int32_t>(length);
  plan->work = [this, first, sectors, steps, address](int step) -> std::optional<int32_t> {
    for (uint32_t s = first + sectors * step / steps; s < first + sectors * (step + 1) / steps;
         ++s) {
      if (memory_.isLocked(s)) {
        const uint32_t at = MemoryMap::kFlashBase + s * MemoryMap::kSectorSize;
        state_.addError(QStringLiteral("EraseFlash stopped at locked sector %1").arg(hex32(at)));
        return static_cast<int32_t>(at > address ? at - address : 0);
      }
      memory_.eraseSector(s);
      state_.markFlashDirty();
    }
    return std::nullopt;
  };
  plan->progressAfter = [steps](int step) { return 100 * (step + 1) / steps; };
  runPlan(plan, 0);
}

void FlashLoader::copyToFlash(const Command &command, uint32_t flash, uint32_t ram,
                              uint32_t length) {
  if (!memory_.inFlash(flash, length) || !memory_.inRam(ram, length) || length == 0) {
    if (length != 0)
      state_.addError(QStringLiteral("CopyToFlash outside memory: %1 <- %2 + %3")
                          .arg(hex32(flash), hex32(ram))
                          .arg(length));
    finish(command, length == 0 ? 0 : -1);
    return;
  }
  state_.append(
      {"received", "copies"},
      QJsonObject{{"flash", hex32(flash)}, {"ram", hex32(ram)}, {"length", qint64(length)}});
  const int steps = static_cast<int>(std::min<uint32_t>(kProgressSteps, length));
  const auto boundary = [length, steps](int step) {
    return static_cast<uint32_t>(uint64_t(length) * step / steps);
  };
  auto plan = std::make_shared<StepPlan>();
  plan->command = command;
  plan->steps = steps;
  plan->result = static_cast<int32_t>(length);
  plan->work = [this, flash, ram, boundary](int step) -> std::optional<int32_t> {
    const uint32_t from = boundary(step);
    const uint32_t count = boundary(step + 1) - from;
    if (const auto locked = firstLockedSector(flash + from, count)) {
      const uint32_t at = MemoryMap::kFlashBase + *locked * MemoryMap::kSectorSize;
      state_.addError(QStringLiteral("CopyToFlash stopped at locked sector %1").arg(hex32(at)));
      return static_cast<int32_t>(at > flash ? at - flash : 0);
    }
    memory_.program(flash + from, ram + from, count);
    state_.markFlashDirty();
    return std::nullopt;
  };
  // NOR boxes report percent; the NAND loader reports the bytes written.
  const bool percent = memory_.isNor();
  plan->progressAfter = [boundary, steps, percent](int step) {
    return static_cast<int32_t>(percent ? 100 * (step + 1) / steps : boundary(step + 1));
  };
  runPlan(plan, 0);
}

// Runs one step, reports progress, and calls itself for the next when the report is settled. The
// callbacks share ownership of the plan, which keeps it alive after the command's function has
// returned.
void FlashLoader::runPlan(std::shared_ptr<StepPlan> plan, int step) {
  if (step == plan->steps) {
    finish(plan->command, plan->result);
    return;
  }
  // Even a pause of 0 goes through the event loop, so other traffic is handled between steps and a
  // new Attach can stop the plan.
  later(options_.faults.slowMs, [this, plan, step] {
    if (const auto stopped = plan->work(step)) {
      finish(plan->command, *stopped);
      return;
    }
    QByteArray payload;
    appendBe32(payload, static_cast<uint32_t>(plan->progressAfter(step)));
    // A report the program never acknowledges does not stop the work.
    request(plan->command.route, kProgress, payload,
            [this, plan, step](bool) { runPlan(plan, step + 1); });
  });
}

void FlashLoader::readFlash(const Command &command, uint32_t address, uint32_t length) {
  // The entire range is checked here, so that sendBlock() can use the pointers for its blocks
  // without testing them.
  if (!memory_.read(address, length)) {
    state_.addError(
        QStringLiteral("ReadFlash outside memory: %1 + %2").arg(hex32(address)).arg(length));
    finish(command, -1);
    return;
  }
  uint32_t limit = length;
  // With shortRead at 100 and a length of 400, 100 bytes are streamed and the final answer is 100.
  if (options_.faults.shortRead >= 0 && options_.faults.shortRead < length) {
    state_.countFault("short_reads");
    limit = static_cast<uint32_t>(options_.faults.shortRead);
  }
  sendBlock(command, address, 0, limit);
}

void FlashLoader::sendBlock(const Command &command, uint32_t address, uint32_t offset,
                            uint32_t limit) {
  // The end of the stream, where offset equals the bytes acknowledged. A read of length 0 comes
  // straight here and answers 0.
  if (offset >= limit) {
    finish(command, static_cast<int32_t>(offset));
    return;
  }
  // The last block takes the rest: a limit of 2500 with blocks of 1024 sends 1024, 1024 and 452.
  const uint32_t count = std::min(options_.readBlock, limit - offset);
  QByteArray payload;
  appendBe32(payload, address + offset);
  appendBe32(payload, count);
  payload.append(reinterpret_cast<const char *>(memory_.read(address + offset, count)), count);
  // The block goes out in the WriteMemory layout: address, count, data. The lambda copies its
  // values because these arguments are gone by the time the acknowledgement arrives.
  request(command.route, kWriteMemory, payload, [=, this](bool acknowledged) {
    if (!acknowledged) {
      state_.addError(QStringLiteral("ReadFlash stream abandoned after %1 bytes").arg(offset));
      // Counts the acknowledged blocks alone; the one that went unanswered is left out.
      finish(command, static_cast<int32_t>(offset));
      return;
    }
    sendBlock(command, address, offset + count, limit);
  });
}

// There is room for one request at a time, and a new one replaces pending_ without cancelling its
// timer. Callers therefore start the next from the done callback of the one before.
void FlashLoader::request(const Route &route, uint8_t opcode, const QByteArray &payload,
                          std::function<void(bool)> done) {
  PendingRequest next;
  next.sequence = ++ownSequence_;
  // Built once, so a resend carries the same sequence and an acknowledgement of any copy settles
  // it.
  next.packet = build(opcode, next.sequence, payload);
  next.route = route;
  next.done = std::move(done);
  pending_ = std::move(next);
  sendPending();
}

void FlashLoader::sendPending() {
  PendingRequest &p = *pending_;
  // Reached from the timer after the last permitted send, so that send gets its full waiting time
  // too.
  if (p.sends == kRequestSends) {
    state_.add({"own_requests", "unanswered"});
    // Moved out first, since the reset destroys the request that p refers to and done() may create
    // a new one.
    const auto done = std::move(p.done);
    pending_.reset();
    done(false);
    return;
  }
  if (++p.sends > 1)
    state_.add({"own_requests", "resent"});
  // Each resend draws its faults anew, so a corrupted request can arrive intact the next time.
  transmit(p.route, p.packet);
  p.timer = loop_.after(kRequestTimeoutMs, [this] { sendPending(); });
}

// Rebuilds the whole list of locked sector addresses, so it has to follow a change of lock bits.
// Saving is left to start() or the acknowledgement.
void FlashLoader::recordLocks() {
  QJsonArray locked;
  for (uint32_t s = 0; s < memory_.sectorCount(); ++s)
    if (memory_.isLocked(s))
      locked.append(hex32(MemoryMap::kFlashBase + s * MemoryMap::kSectorSize));
  state_.set({"flash", "locked_sectors"}, locked);
}
