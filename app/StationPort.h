#pragma once
// One row of the station: what the window shows of a port, as the bench engine
// (station/BenchEngine) tells it; the engine runs the port's boxes, each in a kelvaup-cli child.

#include "platform/PortPlace.h"

#include <QString>

#include <optional>

namespace kelvaup::app {

class StationPort final {
public:
  StationPort(QString port, platform::PortPlace place);

  // The port is in the station's run and not through.
  bool running() const { return running_; }

  const QString port;
  const platform::PortPlace place;
  // The row.
  QString model, phase, closingLine;
  // The box's MAC as it told it, and, when the record shows it flashed with this image already,
  // when and with which file; kept until the next box speaks.
  QString boxId, flashedBefore;
  qint64 done = 0, total = 0;
  std::optional<qint64> bytesPerSecond, secondsLeft;
  int boxesDone = 0, boxesFailed = 0;
  std::optional<int> boxesDiffering; // a comparison's: the boxes that differ from the image

private:
  friend class StationView;
  bool running_ = false;
  bool awaitingNext_ = false; // the phase tells the user to connect the next box
};

} // namespace kelvaup::app
