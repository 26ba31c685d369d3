#pragma once
// Faults the simulated box can inject. Every random decision comes from one seeded generator and
// is drawn only when its rate is between 0 and 1, so a run with the same seed, options and
// traffic injects the same faults.

#include <cstdint>
#include <random>

struct FaultSettings {
  double drop = 0;          // received packets ignored as if lost on the wire
  double loseAck = 0;       // acknowledgements not sent (the command was executed)
  double duplicate = 0;     // sent packets transmitted twice
  double corrupt = 0;       // sent packets with one byte changed
  double noise = 0;         // console text sent on the serial line before a packet
  double staleAck = 0;      // an acknowledgement of the previous sequence sent before the real one
  int64_t silentAfter = -1; // stop answering after this many requests (-1: never)
  bool crcLie = false;      // CalcCrc32 answers a wrong value
  bool crcLieFlash = false; // CalcCrc32 answers a wrong value for ranges in flash only
  // CalcCrc32 answers a wrong value for flash ranges longer than this (-1: never): a box whose
  // answers contradict each other, one range right and the range around it wrong.
  int64_t crcLieLonger = -1;
  int64_t shortRead = -1; // ReadFlash stops after this many bytes (-1: never)
  bool refuseAttach = false;
  bool serialOnly = false; // datagrams are ignored; only the serial line is answered
  int slowMs = 0;          // pause before each step of an erase, copy or HTTP flash
  bool httpErrorLine = false;
  int httpStatus = 200;
  bool httpEarlyClose = false;
  int restartDuringUpload = 0; // loader uploads cut half way by switching the box off and on
};

class FaultInjector {
public:
  explicit FaultInjector(uint32_t seed) : generator_(seed) {}

  // True with the given probability.
  bool roll(double rate);
  // Any value, for choosing which byte or text.
  uint32_t next() { return static_cast<uint32_t>(generator_()); }

private:
  std::mt19937 generator_;
};
