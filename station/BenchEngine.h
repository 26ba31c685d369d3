#pragma once
// The bench: box after box on several ports at once, one kelvaup-cli --json child per box
// (docs/station.md says why children). The engine reads the children's events, keeps each
// port's state and counts, the copies over all ports, the flashed-before check, the record (its
// one writer) and the stop; the window's station and kelvaup-cli's bench modes are front ends
// that hear it through BenchListener and only show and ask.

#include "station/BoxRecord.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace kelvaup::station {

class RecordStore;

// Each port's life; the moves between them are BenchEngine's alone.
enum class PortState {
  WaitingForBox, // its child waits for a box's banner
  BoxUnderWay,   // a box spoke: it is one of the copies
  Stopping,      // its child was asked to stop at its next safe point
  Stopped,       // stopped by the user: nothing more
  CannotServe,   // no box spoke and the child ended for a reason the next would share
  Done,          // its boxes are done (or the copies are, until a box fails)
  // No box of the record's order can be claimed now (PortView::reason says why): no child
  // starts until a claim is tried again and granted.
  WaitingForClaim,
};

// A box the record shows flashed with the image already.
enum class FlashedBeforeRule {
  FlashAndMark, // flashed all the same; the front end marks it
  Ask,          // the front end is asked
  Skip,         // skipped, as a failure that says why
};

struct BenchPort {
  QString port;
  QString boxIp; // empty: the child derives it as for one box
};

struct BenchJob {
  QString command; // flash, verify, backup, erase, restore-2nd-stage
  // flash: the image; backup: the target, whose {port}, {n} and {id} the child makes out.
  QString file; // (verify: the image)
  // backup, instead of file: each box's backup-<port>-<n>.bin in this folder, the first n whose
  // file is not there yet.
  QString backupFolder;
  QStringList options; // every child's options besides its port, its box and its waits
  QString name;        // the job file's name, for the front ends to show; empty without one
};

struct BenchOptions {
  QString cli;          // the kelvaup-cli to run
  int boxesPerPort = 0; // 0: no limit
  int copies = 0;       // boxes done over all ports (a failed box is none); 0: no such total
  int switchOnWaitS = 60;
  // A port whose first box is not switched on within switchOnWaitS waits again; else the port
  // cannot serve.
  bool waitAgain = false;
  // A child whose box is under way and that tells nothing for this long is ended; 0: never.
  int silenceS = 0;
  FlashedBeforeRule flashedBefore = FlashedBeforeRule::FlashAndMark;
};

// What a front end gives the engine, however it got it.
struct BenchRun {
  std::vector<BenchPort> ports;
  BenchJob job;
  BenchOptions options;
};

// What a front end shows of a port.
struct PortView {
  BenchPort given;
  PortState state = PortState::WaitingForBox;
  int n = 1; // the box under way or waited for, from 1
  // The box waited for is the one stopped before anything was written: to be switched off and
  // on again.
  bool sameBoxAgain = false;
  int done = 0, failed = 0;
  int differs = 0; // verify: boxes whose flash differs from the image, no fault of the bench
  int stopped = 0; // by the user; a box stopped as the copies were done without it is none
  QString model, boxId;
  std::optional<BoxRecordLine> flashedBefore; // of the box under way, until the next speaks
  QString reason;                             // why it cannot serve, or waits for a claim
  QString closingLine;                        // of its last box
  std::optional<QJsonObject> lastBox;         // its last "box" event
};

class BenchListener {
public:
  virtual ~BenchListener() = default;
  // An event of a port's child as it came, with its "port": model, box-id, status, progress,
  // log, message, question, state.
  virtual void childEvent(int port, const QJsonObject &event) = 0;
  // The port's state or counts moved.
  virtual void portChanged(int port) = 0;
  // The port is open and waits for box n; again: the same box, stopped before anything was
  // written, is to be switched off and on.
  virtual void waitingForBox(int port, int n, bool again) = 0;
  // A box ended: its "box" event with the port's counts (and the copies); notNeeded: stopped
  // because the copies were done without it.
  virtual void boxEnded(int port, const QJsonObject &box, bool notNeeded) = 0;
  // The record shows the box under way flashed with this image already.
  virtual void flashedBefore(int port, const BoxRecordLine &earlier) = 0;
  // FlashedBeforeRule::Ask: whether to flash it again.
  virtual bool flashAgain(int port, const BoxRecordLine &earlier) = 0;
  // A record line could not be written: the words.
  virtual void recordProblem(const QString &text) = 0;
  // Every port is through.
  virtual void finished() = 0;
};

class BenchEngine final : public QObject {
  Q_OBJECT
public:
  // record may be null (no record); it must have been opened.
  BenchEngine(BenchRun run, RecordStore *record, BenchListener &listener);
  ~BenchEngine() override;

  // Starts the first box's child on every port.
  void start();
  // Every port stops: a child waiting for a box at once, a box under way at its next safe
  // point (after an uncut step); no box more.
  void stop();
  // Every child ends at once; the boxes under way get the lines their ends make.
  void stopNow();
  bool running() const;
  bool stopAsked() const { return stopAsked_; }
  // Waits (bounded) for every child to end, so a box writing its flash is not cut.
  void finish(int timeoutMs);

  const std::vector<PortView> &ports() const { return views_; }
  int copiesDone() const;
  const BenchRun &run() const { return run_; }

private:
  // Why a port's child was asked to stop, or ended.
  enum class Why { None, User, Copies, Silence };
  struct Port;
  void startChild(size_t i);
  void readLines(size_t i);
  void heard(size_t i, const QJsonObject &event);
  void heardModel(size_t i);
  void heardBoxId(size_t i, const QString &boxId);
  void childEnded(size_t i);
  void accountBox(size_t i, QJsonObject box);
  void nextAfter(size_t i);
  void move(size_t i, PortState to);
  void askToStop(size_t i, Why why);
  void reconsider();
  void stopSilentChildren();
  // Claims the port's next box; false when none may start (the port is done or waits).
  bool claimNext(size_t i);
  void retryClaims();
  bool covered() const;
  bool resumable(size_t i) const;
  bool limitReached(size_t i) const;
  const FileSums &imageSums();
  QJsonObject madeBoxEvent(size_t i, const QJsonObject &result) const;
  QString nextBackupFile(size_t i);

  const BenchRun run_;
  RecordStore *const record_;
  BenchListener &listener_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<PortView> views_;
  QTimer silence_;
  QTimer claimRetry_;
  bool stopAsked_ = false;
  bool finishedTold_ = false;
  // The image's CRC-32 and SHA-256 for the flashed-before check, read again (in one pass) only
  // when the file changed.
  FileSums imageSums_;
  QDateTime imageTime_;
  qint64 imageSize_ = -1;
};

} // namespace kelvaup::station
