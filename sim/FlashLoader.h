#pragma once
// The flash loader of the packet models: announces itself with Discover, is attached by the
// program, and executes its requests with the request/acknowledge rules of the box link. Long
// commands report Progress, and ReadFlash streams the range as WriteMemory packets; those are
// the box's own requests, each waiting for the program's acknowledgement.

#include "sim/BoxPacket.h"
#include "sim/EventLoop.h"
#include "sim/Faults.h"
#include "sim/MemoryMap.h"
#include "sim/SimOptions.h"
#include "sim/SimState.h"

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <optional>

// Where a request came from, and so where its answer goes.
struct Route {
  bool udp = false;
  sockaddr_in peer{}; // the datagram's sender
};

class BoxWire {
public:
  virtual ~BoxWire() = default;
  virtual void send(const Route &route, const QByteArray &packet) = 0;
};

class FlashLoader {
public:
  static constexpr int64_t kDiscoverEveryMs = 1000;
  static constexpr int64_t kRequestTimeoutMs = 1000;
  static constexpr int kRequestSends = 7;
  static constexpr int kProgressSteps = 10;
  static constexpr uint32_t kBaud = 115200;
  // SendNop's answer from a running loader ("KVAL"). The box's own fact, kept here rather than
  // taken from the program, so that the two ends disagreeing shows in the end-to-end tests.
  static constexpr uint32_t kAliveValue = 0x4B56414C;

  FlashLoader(EventLoop &loop, const SimOptions &options, MemoryMap &memory, SimState &state,
              FaultInjector &faults, BoxWire &wire);

  void start(); // the loader begins to run
  void stop();  // power off: every running command and timer ends here

  void onSerial(const QByteArray &bytes);
  void onDatagram(const QByteArray &datagram, const sockaddr_in &from);

private:
  struct Command {
    uint8_t opcode;
    uint8_t sequence;
    Route route;
  };
  struct PendingRequest {
    QByteArray packet;
    Route route;
    uint8_t sequence;
    int sends = 0;
    EventLoop::TimerId timer = 0;
    std::function<void(bool acknowledged)> done;
  };
  // An erase or copy in steps, each followed by a Progress report.
  struct StepPlan {
    Command command;
    int steps;
    std::function<std::optional<int32_t>(int step)> work; // a value ends the command early
    std::function<int32_t(int step)> progressAfter;
    int32_t result;
  };

  void onPacket(const QByteArray &packet, const Route &route);
  void onAcknowledge(const QByteArray &packet);
  void refuseAcknowledge(const QString &why, const QByteArray &packet);
  void onAttach(const QByteArray &packet, const Route &route);
  void onRequest(const QByteArray &packet, const Route &route);
  void execute(const QByteArray &packet, const Command &command);
  void finish(const Command &command, int32_t result);
  // What leaves for one packet once the send faults are decided.
  struct Outgoing {
    QByteArray noise;
    QByteArray packet;
    int copies;
  };
  Outgoing prepare(const Route &route, const QByteArray &packet);
  void put(const Route &route, const Outgoing &out);
  void transmit(const Route &route, const QByteArray &packet);
  void sendAcknowledge(const Route &route, uint8_t sequence, int32_t result);
  void sendDiscover();

  int32_t writeMemory(const QByteArray &packet);
  int32_t calcCrc32(uint32_t address, uint32_t length);
  int32_t setLockBits(uint8_t mode, uint32_t address, uint32_t blocks);
  void eraseFlash(const Command &command, uint32_t address, uint32_t length);
  void copyToFlash(const Command &command, uint32_t flash, uint32_t ram, uint32_t length);
  void readFlash(const Command &command, uint32_t address, uint32_t length);
  void sendBlock(const Command &command, uint32_t address, uint32_t offset, uint32_t limit);
  void runPlan(std::shared_ptr<StepPlan> plan, int step);
  std::optional<uint32_t> firstLockedSector(uint32_t address, uint32_t length) const;

  void request(const Route &route, uint8_t opcode, const QByteArray &payload,
               std::function<void(bool acknowledged)> done);
  void sendPending();
  // Runs fn later unless the loader was stopped or re-attached in between.
  void later(int64_t ms, std::function<void()> fn);
  void recordLocks();

  EventLoop &loop_;
  const SimOptions &options_;
  MemoryMap &memory_;
  SimState &state_;
  FaultInjector &faults_;
  BoxWire &wire_;

  boxpacket::SerialFramer framer_;
  bool running_ = false;
  bool attached_ = false;
  bool busy_ = false;
  uint8_t busySequence_ = 0;
  uint8_t expectedSequence_ = 0;
  uint8_t ownSequence_ = 0;
  int32_t lastResult_ = 0;
  int64_t requestsTaken_ = 0;
  uint64_t generation_ = 0;
  EventLoop::TimerId discoverTimer_ = 0;
  std::optional<PendingRequest> pending_;
};
