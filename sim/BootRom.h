#pragma once
// The boot ROM: prints the model's banner until "kelva" arrives (this stands in for switching
// the box on), answers "ok", takes the 8-byte upload header, answers "loading instr. file",
// reads exactly the announced bytes and checks them. A loader that fails a check is not
// started; the box then stays silent, as a real one would.

#include "sim/EventLoop.h"
#include "sim/LoaderCheck.h"
#include "sim/PtyPort.h"
#include "sim/SimOptions.h"
#include "sim/SimState.h"

#include <functional>

class BootRom {
public:
  // Called with the check result once the whole upload is in.
  using Finished = std::function<void(const LoaderCheckResult &)>;

  // powerCycle: switches the whole box off and on (the fault --restart-during-upload).
  BootRom(EventLoop &loop, const SimOptions &options, SimState &state, PtyPort &serial,
          LoaderReference reference, Finished finished, std::function<void()> powerCycle);

  void start();
  void stop();
  void onSerial(const QByteArray &bytes);

private:
  enum class Phase { Off, Banner, Header, Upload, Done };

  void sendBanner();
  void takeInput();
  void answerKelva();

  EventLoop &loop_;
  const SimOptions &options_;
  SimState &state_;
  PtyPort &serial_;
  LoaderReference reference_;
  Finished finished_;
  std::function<void()> powerCycle_;
  int uploadsCut_ = 0; // by --restart-during-upload, over every power-on
  int powerOns_ = 0;   // for --first-banner

  Phase phase_ = Phase::Off;
  EventLoop::TimerId bannerTimer_ = 0;
  QByteArray input_;
  QByteArray upload_;
  qsizetype uploadLength_ = 0;
};
