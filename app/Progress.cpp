// The window's bar and speed panel: what the engine reports, with a busy bar while a wait has
// nothing to count, and the window's own figures in the speed panel (SpeedPanel).
#include "app/main.h"

#include "link/context.h"
#include "session/BoxSession.h"

#include <QProgressBar>
#include <QTimer>

namespace kelvaup::app {

using core::SessionState;

void TForm1::setProgressRange(int min, int max) {
  BarMin = min;
  BarMax = max;
  PB_Progress->setRange(min, max);
  Speed.setRange(max);
  ShowSpeedPanel();
}

void TForm1::setProgress(int position) {
  BarPosition = position;
  PB_Progress->setValue(position);
  if (Speed.progress(TransferNow(), position))
    ShowSpeedPanel();
}

void TForm1::setPanel(int index, const QString &text) {
  if (index == 2) {
    Speed.setEngineText(text);
    ShowSpeedPanel();
  } else if (index >= 0 && index < int(StatusPanels.size())) {
    StatusPanels[size_t(index)]->showText(text);
  }
}

void TForm1::ShowPhase(SessionState state) {
  Phase = state;
  const bool waiting = state == SessionState::WaitingForPowerOn;
  Speed.startPhase(waiting);
  if (waiting)
    PowerOnTicker->start();
  else
    PowerOnTicker->stop();
  // The box may be switched on at any time, and the attach has no steps to count.
  if (waiting || state == SessionState::Attaching) {
    PB_Progress->setRange(0, 0);
  } else {
    PB_Progress->setRange(BarMin, BarMax);
    PB_Progress->setValue(BarPosition);
  }
  ShowSpeedPanel();
}

void TForm1::ShowPowerOnWait() {
  Speed.tick();
  ShowSpeedPanel();
}

void TForm1::ShowSpeedPanel() {
  StatusPanels[2]->showText(Speed.text());
}

SpeedPanel::Transfer TForm1::TransferNow() const {
  if (Phase == SessionState::UploadingLoader)
    return SpeedPanel::Transfer::Upload;
  // A backup reads the flash into the link's download buffer.
  if (!Session->Link.dl_buffer.empty())
    return SpeedPanel::Transfer::Download;
  return SpeedPanel::Transfer::None;
}

} // namespace kelvaup::app
