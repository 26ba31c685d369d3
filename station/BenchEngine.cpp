#include "station/BenchEngine.h"

#include "platform/ChildProcess.h"
#include "platform/PortPlace.h"
#include "station/BoxEvent.h"
#include "station/ChildResult.h"
#include "station/RecordStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace kelvaup::station {

namespace {

constexpr qsizetype kErrorTail = 2048; // of a child's stderr, for a child that ends unexplained
constexpr int kBackupNumbers = 1000000;
constexpr int kSilenceCheckMs = 1000;
constexpr int kKilledWaitMs = 30000; // for a killed child's end to be told
// How often a port that could not claim a box of the order tries again; each try is a call to
// the record, itself bounded.
constexpr int kClaimRetryMs = 2000;

QString Field(const QJsonObject &event, const char *name) {
  return event.value(QLatin1String(name)).toString();
}

bool Final(PortState state) {
  return state == PortState::Stopped || state == PortState::CannotServe || state == PortState::Done;
}

} // namespace

struct BenchEngine::Port {
  std::unique_ptr<QProcess> child;
  std::vector<std::unique_ptr<QProcess>> retired; // the child before, maybe in its own signal
  QByteArray partialLine, errorTail;
  std::optional<QJsonObject> result, boxEvent;
  QElapsedTimer lastHeard;
  Why why = Why::None;
  bool first = true;             // no child ran on the port yet: the first gets the switch-on wait
  bool boxSeen = false;          // this child's box sent its banner
  bool hold = false;             // this child waits for go or skip after it told the box's MAC
  bool asked = false;            // this child asked for its box to be switched on
  std::optional<BoxClaim> claim; // held from before the child starts until the box's end
  QString backupFile;
  int backupNumber = 0;
};

BenchEngine::BenchEngine(BenchRun run, RecordStore *record, BenchListener &listener)
    : run_(std::move(run)), record_(record), listener_(listener) {
  for (const BenchPort &given : run_.ports) {
    ports_.push_back(std::make_unique<Port>());
    PortView view;
    view.given = given;
    views_.push_back(view);
  }
  connect(&silence_, &QTimer::timeout, this, &BenchEngine::stopSilentChildren);
  connect(&claimRetry_, &QTimer::timeout, this, &BenchEngine::retryClaims);
}

BenchEngine::~BenchEngine() {
  for (const auto &port : ports_)
    if (port->child)
      port->child->disconnect(this);
}

void BenchEngine::start() {
  if (run_.options.silenceS > 0)
    silence_.start(kSilenceCheckMs);
  for (size_t i = 0; i < ports_.size(); ++i)
    startChild(i);
  reconsider(); // every port may be done already: an order filled before this bench started
}

bool BenchEngine::running() const {
  return std::any_of(ports_.begin(), ports_.end(), [](const auto &port) {
    return port->child && port->child->state() != QProcess::NotRunning;
  });
}

void BenchEngine::stop() {
  stopAsked_ = true;
  for (size_t i = 0; i < ports_.size(); ++i) {
    Port &p = *ports_[i];
    if (p.child && p.child->state() != QProcess::NotRunning)
      askToStop(i, Why::User);
    else if (views_[i].state == PortState::Done || views_[i].state == PortState::WaitingForClaim)
      move(i, PortState::Stopped);
  }
  reconsider();
}

void BenchEngine::stopNow() {
  stopAsked_ = true;
  for (size_t i = 0; i < ports_.size(); ++i) {
    Port &p = *ports_[i];
    if (views_[i].state == PortState::WaitingForClaim)
      move(i, PortState::Stopped);
    if (!p.child || p.child->state() == QProcess::NotRunning)
      continue;
    if (p.why == Why::None)
      p.why = Why::User;
    p.child->kill();
    p.child->waitForFinished(kKilledWaitMs); // its end is told from in here
  }
  reconsider();
}

void BenchEngine::finish(int timeoutMs) {
  for (const auto &port : ports_)
    if (port->child && port->child->state() != QProcess::NotRunning)
      port->child->waitForFinished(timeoutMs);
}

int BenchEngine::copiesDone() const {
  int done = 0;
  for (const PortView &view : views_)
    done += view.done;
  return done;
}

bool BenchEngine::covered() const {
  const auto underWay = std::count_if(views_.begin(), views_.end(), [](const PortView &view) {
    return view.state == PortState::BoxUnderWay;
  });
  return copiesDone() + int(underWay) >= run_.options.copies;
}

void BenchEngine::move(size_t i, PortState to) {
  views_[i].state = to;
  listener_.portChanged(int(i));
}

bool BenchEngine::claimNext(size_t i) {
  Port &p = *ports_[i];
  PortView &view = views_[i];
  if (p.claim || !record_)
    return true;
  const ClaimAnswer answer = record_->claim();
  switch (answer.is) {
  case ClaimAnswer::Is::Claimed:
    p.claim = answer.claim;
    return true;
  case ClaimAnswer::Is::Filled:
    move(i, PortState::Done);
    return false;
  case ClaimAnswer::Is::NotNow:
    view.reason = answer.why;
    move(i, PortState::WaitingForClaim);
    if (!claimRetry_.isActive())
      claimRetry_.start(kClaimRetryMs);
    return false;
  }
  return false;
}

void BenchEngine::retryClaims() {
  // Until one port's try is granted, the others' would be refused too, and each try may take
  // the record's whole bound: the first refusal ends the round.
  for (size_t i = 0; i < ports_.size(); ++i)
    if (views_[i].state == PortState::WaitingForClaim) {
      startChild(i);
      if (views_[i].state == PortState::WaitingForClaim)
        break;
    }
  if (std::none_of(views_.begin(), views_.end(),
                   [](const PortView &view) { return view.state == PortState::WaitingForClaim; }))
    claimRetry_.stop();
  reconsider();
}

void BenchEngine::startChild(size_t i) {
  if (!claimNext(i))
    return;
  Port &p = *ports_[i];
  PortView &view = views_[i];
  const BenchJob &job = run_.job;
  const BenchOptions &options = run_.options;
  p.result.reset();
  p.boxEvent.reset();
  p.partialLine.clear();
  p.errorTail.clear();
  p.boxSeen = false;
  p.asked = false;
  p.why = Why::None;
  p.hold = job.command == QLatin1String("flash") && record_ &&
           options.flashedBefore != FlashedBeforeRule::FlashAndMark;

  QStringList arguments = job.options;
  arguments << QStringLiteral("--json") << QStringLiteral("--bench-box=%1").arg(view.n);
  // After the first, each box is swapped in: the wait takes as long as the swap takes.
  if (p.first)
    arguments << QStringLiteral("--switch-on-timeout=%1").arg(options.switchOnWaitS);
  else
    arguments << QStringLiteral("--bench-next");
  if (p.hold)
    arguments << QStringLiteral("--bench-hold");
  const BenchPort &given = view.given;
  arguments << QStringLiteral("--port")
            << (given.boxIp.isEmpty() ? given.port : given.port + QLatin1Char('=') + given.boxIp)
            << job.command;
  if (!job.backupFolder.isEmpty()) {
    p.backupFile = nextBackupFile(i);
    arguments << p.backupFile;
  } else if (!job.file.isEmpty()) {
    arguments << job.file;
  }
  p.first = false;

  if (p.child) {
    p.child->disconnect(this);
    p.retired.clear(); // the one before is out of its signals by now
    p.retired.push_back(std::move(p.child));
  }
  p.child = std::make_unique<QProcess>();
  QProcess &child = *p.child;
  connect(&child, &QProcess::readyReadStandardOutput, this, [this, i] { readLines(i); });
  connect(&child, &QProcess::readyReadStandardError, this, [this, i] {
    Port &port = *ports_[i];
    port.errorTail = (port.errorTail + port.child->readAllStandardError()).right(kErrorTail);
  });
  connect(&child, &QProcess::finished, this, [this, i] { childEnded(i); });
  connect(&child, &QProcess::errorOccurred, this, [this, i](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      childEnded(i);
  });
  // A child outlives a killed parent otherwise, still holding its port and its box.
  platform::EndWithThisProcess(child);
  p.lastHeard.start();
  move(i, PortState::WaitingForBox);
  child.start(options.cli, arguments);
}

void BenchEngine::readLines(size_t i) {
  Port &p = *ports_[i];
  p.partialLine += p.child->readAllStandardOutput();
  qsizetype end = 0;
  while ((end = p.partialLine.indexOf('\n')) >= 0) {
    const QJsonObject event = QJsonDocument::fromJson(p.partialLine.left(end)).object();
    p.partialLine.remove(0, end + 1);
    if (!event.isEmpty())
      heard(i, event);
  }
}

void BenchEngine::heard(size_t i, const QJsonObject &given) {
  Port &p = *ports_[i];
  p.lastHeard.start();
  QJsonObject event = given;
  event.insert(QStringLiteral("port"), views_[i].given.port);
  const QString kind = Field(event, "event");
  if (kind == QLatin1String("next-box")) {
    p.asked = true;
    if (views_[i].state == PortState::WaitingForBox)
      listener_.waitingForBox(int(i), views_[i].n, views_[i].sameBoxAgain);
    return;
  }
  if (kind == QLatin1String("box")) {
    p.boxEvent = event;
    return;
  }
  if (kind == QLatin1String("result")) {
    p.result = event;
    return;
  }
  if (kind == QLatin1String("model")) {
    views_[i].model = Field(event, "model");
    heardModel(i);
  }
  listener_.childEvent(int(i), event);
  if (kind == QLatin1String("box-id"))
    heardBoxId(i, Field(event, "box_id"));
}

void BenchEngine::heardModel(size_t i) {
  Port &p = *ports_[i];
  PortView &view = views_[i];
  p.boxSeen = true;
  views_[i].sameBoxAgain = false;
  view.boxId.clear();
  view.flashedBefore.reset();
  if (view.state != PortState::WaitingForBox)
    return;
  const bool copies = run_.options.copies > 0;
  // Switched on once the copies were covered: stopped before its job writes anything; it gets
  // its line all the same.
  if (copies && covered()) {
    askToStop(i, Why::Copies);
    return;
  }
  move(i, PortState::BoxUnderWay);
  if (copies)
    reconsider();
}

void BenchEngine::heardBoxId(size_t i, const QString &boxId) {
  Port &p = *ports_[i];
  PortView &view = views_[i];
  view.boxId = boxId;
  std::optional<BoxRecordLine> earlier;
  if (record_ && run_.job.command == QLatin1String("flash"))
    earlier = record_->earlierFlash(boxId, imageSums());
  if (earlier) {
    view.flashedBefore = earlier;
    listener_.flashedBefore(int(i), *earlier);
  }
  if (!p.hold || !p.child)
    return;
  const FlashedBeforeRule rule = run_.options.flashedBefore;
  const bool go = !earlier || rule == FlashedBeforeRule::FlashAndMark ||
                  (rule == FlashedBeforeRule::Ask && listener_.flashAgain(int(i), *earlier));
  platform::TellChild(*p.child, go ? QByteArrayLiteral("go")
                                   : "skip\t" + earlier->image.toUtf8() + '\t' +
                                         earlier->time.toString(Qt::ISODate).toUtf8());
}

void BenchEngine::childEnded(size_t i) {
  Port &p = *ports_[i];
  PortView &view = views_[i];
  if (p.child->state() != QProcess::NotRunning)
    return; // errorOccurred for a child that still runs
  readLines(i);
  const QJsonObject result = p.result.value_or(
      MadeResult(*p.child, p.errorTail,
                 p.why == Why::Silence
                     ? QStringLiteral("kelvaup-cli sent nothing for too long and was stopped")
                     : QString()));
  const QString kind = Field(p.boxEvent.value_or(result), "failure_kind");
  if (p.boxSeen) {
    accountBox(i, p.boxEvent.value_or(madeBoxEvent(i, result)));
  } else {
    if (p.claim) // no box spoke: the order's box is another bench's to take
      record_->release(*p.claim);
    if (p.why == Why::Copies && p.asked) {
      // The box asked for may have been switched on just before the stop, too late for its
      // banner: it is asked for again, off and on, so it is neither swapped away nor lost.
      view.sameBoxAgain = true;
    } else if (p.why == Why::None && kind != QLatin1String("user-stopped") &&
               !(kind == QLatin1String("no-answer") && run_.options.waitAgain)) {
      // No box got as far as its banner: the port, the image or the program cannot serve, and
      // the next child would fare no better.
      view.reason = Field(result, "text");
      move(i, PortState::CannotServe);
    }
  }
  p.claim.reset();
  nextAfter(i);
}

void BenchEngine::accountBox(size_t i, QJsonObject box) {
  Port &p = *ports_[i];
  PortView &view = views_[i];
  const QString word = Field(box, "result");
  // Stopped as the copies were done without it: none of the port's counts.
  const bool notNeeded = p.why == Why::Copies && word == QLatin1String("stopped");
  if (!notNeeded)
    ++(word == QLatin1String("ok")        ? view.done
       : word == QLatin1String("stopped") ? view.stopped
       : word == QLatin1String("differs") ? view.differs
                                          : view.failed);
  box.insert(QStringLiteral("port"), view.given.port);
  box.insert(QStringLiteral("n"), view.n);
  box.insert(QStringLiteral("done"), view.done);
  box.insert(QStringLiteral("failed"), view.failed);
  if (run_.job.command == QLatin1String("verify"))
    box.insert(QStringLiteral("differs"), view.differs);
  if (run_.options.copies > 0) {
    box.insert(QStringLiteral("copies_done"), copiesDone());
    box.insert(QStringLiteral("copies_left"), std::max(run_.options.copies - copiesDone(), 0));
  }
  if (record_) {
    BoxRecordLine line = RecordLineOf(box);
    line.port = view.given.port;
    if (const std::optional<QString> problem =
            p.claim ? record_->settle(*p.claim, line) : record_->append(line))
      listener_.recordProblem(*problem);
    if (const std::optional<QString> count = record_->countText())
      box.insert(QStringLiteral("order_count"), *count);
  }
  view.closingLine = Field(box, "text");
  view.lastBox = box;
  listener_.boxEnded(int(i), box, notNeeded);
  // A box stopped before anything was written is asked for again: it still needs its job.
  const QString holds = Field(box, "box_holds");
  view.sameBoxAgain = word == QLatin1String("stopped") &&
                      (holds.isEmpty() || holds == QLatin1String("nothing-written"));
  if (!view.sameBoxAgain)
    ++view.n;
}

void BenchEngine::nextAfter(size_t i) {
  Port &p = *ports_[i];
  const PortView &view = views_[i];
  const Why why = p.why;
  p.why = Why::None;
  if (view.state == PortState::CannotServe) {
    // stays
  } else if (why == Why::User || stopAsked_) {
    move(i, PortState::Stopped);
  } else if (why == Why::Copies || limitReached(i) || (run_.options.copies > 0 && covered())) {
    move(i, PortState::Done);
  } else {
    startChild(i);
  }
  reconsider();
}

bool BenchEngine::limitReached(size_t i) const {
  const PortView &view = views_[i];
  const int limit = run_.options.boxesPerPort;
  return limit > 0 && view.done + view.failed + view.differs >= limit;
}

bool BenchEngine::resumable(size_t i) const {
  return views_[i].state == PortState::Done && !limitReached(i);
}

void BenchEngine::reconsider() {
  if (run_.options.copies > 0 && !stopAsked_) {
    const bool enough = covered();
    for (size_t i = 0; i < ports_.size(); ++i) {
      if (enough && views_[i].state == PortState::WaitingForBox)
        askToStop(i, Why::Copies);
      else if (!enough && resumable(i))
        startChild(i);
    }
  }
  const bool through = std::all_of(views_.begin(), views_.end(),
                                   [](const PortView &view) { return Final(view.state); });
  if (through && !running() && !finishedTold_) {
    finishedTold_ = true;
    silence_.stop();
    listener_.finished();
  }
}

void BenchEngine::askToStop(size_t i, Why why) {
  Port &p = *ports_[i];
  p.why = why;
  if (!p.child || p.child->state() == QProcess::NotRunning)
    return;
  platform::AskToStop(*p.child);
  move(i, PortState::Stopping);
}

void BenchEngine::stopSilentChildren() {
  for (size_t i = 0; i < ports_.size(); ++i) {
    Port &p = *ports_[i];
    if (views_[i].state == PortState::BoxUnderWay && p.child &&
        p.child->state() != QProcess::NotRunning &&
        p.lastHeard.elapsed() > qint64(run_.options.silenceS) * 1000) {
      p.why = Why::Silence;
      p.child->kill();
    }
  }
}

const FileSums &BenchEngine::imageSums() {
  const QFileInfo image(run_.job.file);
  if (image.size() != imageSize_ || image.lastModified() != imageTime_ ||
      imageSums_.crc32.isEmpty()) {
    imageSize_ = image.size();
    imageTime_ = image.lastModified();
    imageSums_ = FileCrc32AndSha256(run_.job.file);
  }
  return imageSums_;
}

QJsonObject BenchEngine::madeBoxEvent(size_t i, const QJsonObject &result) const {
  const Port &p = *ports_[i];
  const PortView &view = views_[i];
  const bool backup = run_.job.command == QLatin1String("backup");
  const bool ok = result.value(QStringLiteral("ok")).toBool();
  const bool stopped =
      Field(result, "failure_kind") == QLatin1String("user-stopped") || p.why == Why::User;
  const QString file = p.backupFile.isEmpty() ? run_.job.file : p.backupFile;
  QJsonObject box = result;
  box.insert(QStringLiteral("event"), QStringLiteral("box"));
  box.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODate));
  AddPlace(box, platform::PlaceOfPort(view.given.port));
  if (!result.contains(QStringLiteral("model")))
    box.insert(QStringLiteral("model"), view.model);
  box.insert(QStringLiteral("box_id"), view.boxId);
  if (!result.contains(QStringLiteral("job")))
    box.insert(QStringLiteral("job"), run_.job.command);
  box.insert(QStringLiteral("image"), QFileInfo(file).fileName());
  // What was sent is the job's to tell; a child that ended without telling it leaves it empty.
  box.insert(QStringLiteral("image_crc32"), backup && ok ? FileCrc32(file) : QString());
  box.insert(QStringLiteral("text"), result.contains(QStringLiteral("closing_line"))
                                         ? Field(result, "closing_line")
                                         : Field(result, "text"));
  box.insert(QStringLiteral("result"), ok        ? QStringLiteral("ok")
                                       : stopped ? QStringLiteral("stopped")
                                                 : QStringLiteral("failed"));
  return box;
}

QString BenchEngine::nextBackupFile(size_t i) {
  Port &p = *ports_[i];
  QString name = QFileInfo(views_[i].given.port).fileName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  const QDir folder(run_.job.backupFolder);
  while (p.backupNumber < kBackupNumbers) {
    const QString path =
        folder.filePath(QStringLiteral("backup-%1-%2.bin").arg(name).arg(++p.backupNumber));
    if (!QFileInfo::exists(path))
      return path;
  }
  // Every number taken: kelvaup-cli refuses to overwrite the last one and says so.
  return folder.filePath(QStringLiteral("backup-%1-%2.bin").arg(name).arg(p.backupNumber));
}

} // namespace kelvaup::station
