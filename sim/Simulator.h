#pragma once
// The whole box: transports, boot ROM, flash loader, second stage, state file, signals.

#include "sim/BootRom.h"
#include "sim/EventLoop.h"
#include "sim/Faults.h"
#include "sim/FlashLoader.h"
#include "sim/MemoryMap.h"
#include "sim/NetPorts.h"
#include "sim/PtyPort.h"
#include "sim/SecondStage.h"
#include "sim/SimOptions.h"
#include "sim/SimState.h"

#include <string>

class Simulator : private BoxWire {
public:
  // Binds every port and creates the serial line; throws when that fails.
  Simulator(const SimOptions &options, LoaderReference reference);
  ~Simulator() override;

  // "ready serial=... link=... udp=PORT tcp=PORT"
  std::string readyLine() const;
  // Until SIGTERM/SIGINT or --exit-after; the state is written on the way out.
  void run();

private:
  enum class Stage { Rom, Loader, SecondStage, Halted };

  void send(const Route &route, const QByteArray &packet) override;
  void setStage(Stage stage);
  void powerOn();
  void onLoaderChecked(const LoaderCheckResult &result);
  void onSerial(const QByteArray &bytes);
  void onSignal();
  void nextBox();

  SimOptions options_;
  EventLoop loop_;
  SimState state_;
  FaultInjector faults_;
  MemoryMap memory_;
  PtyPort serial_;
  UdpPort udp_;
  TcpServer tcp_;
  FlashLoader loader_;
  SecondStage secondStage_;
  BootRom rom_;
  Stage stage_ = Stage::Rom;
  int signalFd_ = -1;
  int box_ = 1;
  bool off_ = false; // not switched on yet (--off)
};
