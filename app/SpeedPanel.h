#pragma once
// The speed panel (StatusBar1's panel 2) as the window fills it: the engine's text, after the
// window's own figures in the phases for which the engine sends none: how long the box has been
// waited for, and the speed and time left of the loader upload and of a backup's download (made
// as the uploads make theirs, core/UploadSpeed).

#include "core/UploadSpeed.h"

#include <QString>

#include <chrono>
#include <optional>

namespace kelvaup::app {

class SpeedPanel {
public:
  using Clock = core::UploadSpeed::Clock;
  // What the bar's positions count, as far as the window adds figures to them.
  enum class Transfer { None, Upload, Download };

  explicit SpeedPanel(Clock now);

  // A new phase of the connection: the last one's figures go; waitingForPowerOn starts the wait's
  // clock.
  void startPhase(bool waitingForPowerOn);
  // Once a second while the box is waited for: the time waited.
  void tick();
  // The bar's new range: its next position starts a new run.
  void setRange(int max);
  // The bar's position, counting transfer; true when the text changed.
  bool progress(Transfer transfer, int position);
  // The engine's text; when it clears the panel, the window's figures go too.
  void setEngineText(const QString &text);

  QString text() const;

private:
  struct Run {
    Transfer transfer;
    int base; // the position it started from
    core::UploadSpeed speed;
  };

  Clock now_;
  QString engineText_, figures_;
  std::optional<std::chrono::steady_clock::time_point> waitStarted_;
  std::optional<Run> run_;
  int max_ = 100;
};

} // namespace kelvaup::app
