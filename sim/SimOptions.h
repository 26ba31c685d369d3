#pragma once
// Command line of kelvabox-sim.

#include "sim/Faults.h"
#include "sim/SimModels.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum class StartMode {
  Rom,         // boot ROM: banner, loader upload, checks
  Loader,      // flash loader already running (packet models)
  SecondStage, // second-stage prompt (HTTP models)
  Http,        // second stage already in its serial loop (HTTP models)
};

struct SimOptions {
  const ModelInfo *model = nullptr;
  std::string link;
  std::string ip = "127.0.0.1";
  uint16_t udpPort = 19286;
  int udpPeerPort = 19286; // 0: answer to the datagram's source port
  uint16_t httpPort = 80;
  std::string stateDir;
  uint32_t seed = 1;
  double exitAfter = 600; // seconds; 0 = no limit
  double bannerEvery = 1.0;
  uint32_t readBlock = 1024;
  bool lineRate = false;
  int adapterLatencyMs = 0; // a USB serial adapter's latency timer on the PC's end; 0: none
  bool noCa = false;
  StartMode start = StartMode::Rom;
  std::array<uint8_t, 6> mac{0x02, 0x4B, 0x56, 0x00, 0x00, 0x01}; // made of link without --mac
  std::string flashImage;
  bool nextBox = false; // every SIGUSR1 brings another box: fresh flash, the next MAC
  bool off = false;     // switched off at the start: silent until the first SIGUSR1
  // The first power-on's banner names this model instead (a box of another model set on the
  // bench first); none: the model's own.
  const ModelInfo *firstBanner = nullptr;
  bool trace = false;
  bool help = false;
  FaultSettings faults;
};

class OptionError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Later options override earlier ones, so a launcher's defaults can be overridden by its caller.
SimOptions ParseOptions(const std::vector<std::string> &args);

std::string HelpText();
