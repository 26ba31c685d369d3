#pragma once
// One port of the station: box after box, each one box of its own kelvaup-cli child (--json
// --repeat 1), whose event lines fill the port's row. A box that hangs or crashes its child
// cannot touch the other ports or the window. After a box the row counts it, appends its record
// line (made of the child's "box" event: the station is the record's one writer) and, while the
// station runs, starts the next child, which waits for the next box's banner.

#include "platform/PortPlace.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QProcess;

namespace kelvaup::app {

// What every port of the station does, as chosen when it was started.
struct StationJob {
  QString cli;        // kelvaup-cli's path
  QString image;      // flash: the image; empty for a backup
  QString imageCrc32; // the image's CRC-32, eight hex digits
  QString folder;     // backup: the folder every box's file goes into
  bool eraseRest = false;
  QString language; // the window's language code, for the children's texts; empty: English
  QString record;   // the record file
};

class StationPort final : public QObject {
  Q_OBJECT
public:
  StationPort(QString port, QObject *parent = nullptr);
  ~StationPort() override;

  // Starts the first box's child; the port keeps going until stop() or until a child ends
  // without a box having spoken for a reason other than waiting too long (the port cannot be
  // opened, the image cannot serve).
  void start(const StationJob &job);
  // Stops the running child as Ctrl-C would, and starts no other.
  void stop();
  bool running() const;
  // Waits (bounded) for the child to end, so a box writing its flash is not cut.
  void finish(int timeoutMs);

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
  // The last record line that could not be written, as the system told it; empty when none.
  QString recordProblem;

signals:
  void changed();
  // The port's run is over: stopped, or it cannot serve.
  void ended();

private:
  void startChild();
  void readLines();
  void heard(const QJsonObject &event);
  void childEnded();
  void heardBoxId(const QString &id);
  void recordBox(const QJsonObject &box);
  // The "box" event of a child that ended without one (it crashed or was ended).
  QJsonObject madeBoxEvent(const QJsonObject &result, bool stopped) const;
  // backup-<port>-<n>.bin in the folder, the first n whose file is not there yet.
  QString nextBackupFile();

  StationJob job_;
  std::unique_ptr<QProcess> child_;
  QByteArray partialLine_, errorTail_;
  std::optional<QJsonObject> result_, boxEvent_;
  QString backupFile_;
  int backupNumber_ = 0;
  bool keepGoing_ = false;
  bool stopAsked_ = false;
  bool boxSpoke_ = false;     // this child's box sent its banner
  bool awaitingNext_ = false; // the phase tells the user to connect the next box
};

} // namespace kelvaup::app
