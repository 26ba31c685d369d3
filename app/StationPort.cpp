#include "app/StationPort.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/ChildProcess.h"
#include "station/BoxEvent.h"
#include "station/BoxRecord.h"
#include "station/ChildResult.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace kelvaup::app {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using station::FileCrc32;

namespace {

constexpr qsizetype kErrorTail = 2048; // of a child's stderr, for a child that ends unexplained
// The children's wait for a box to be switched on: long, as a bench may stand idle; a child that
// waited in vain is followed by the next one.
constexpr int kSwitchOnWaitS = 3600;
constexpr int kBackupNumbers = 1000000;

QString Field(const QJsonObject &event, const char *name) {
  return event.value(QLatin1String(name)).toString();
}

std::optional<qint64> OptionalNumber(const QJsonObject &event, const char *name) {
  const QJsonValue v = event.value(QLatin1String(name));
  return v.isDouble() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
}

} // namespace

StationPort::StationPort(QString port, QObject *parent)
    : QObject(parent), port(std::move(port)), place(platform::PlaceOfPort(this->port)) {}

StationPort::~StationPort() = default;

void StationPort::start(const StationJob &job) {
  job_ = job;
  keepGoing_ = true;
  stopAsked_ = false;
  awaitingNext_ = false;
  closingLine.clear();
  recordProblem.clear();
  startChild();
}

void StationPort::stop() {
  keepGoing_ = false;
  stopAsked_ = true;
  if (!running())
    return;
  phase = Text(Msg::StationStopping);
  awaitingNext_ = false;
  emit changed();
  platform::AskToStop(*child_);
}

bool StationPort::running() const {
  return child_ && child_->state() != QProcess::NotRunning;
}

void StationPort::finish(int timeoutMs) {
  if (running())
    child_->waitForFinished(timeoutMs);
}

void StationPort::startChild() {
  result_.reset();
  boxEvent_.reset();
  partialLine_.clear();
  errorTail_.clear();
  boxSpoke_ = false;
  done = total = 0;
  bytesPerSecond.reset();
  secondsLeft.reset();

  // One box a child, told as a "box" event with its identity; no --record: the station writes
  // the record, and the child neither asks about a box flashed before nor skips it.
  QStringList arguments{QStringLiteral("--json"),
                        QStringLiteral("--repeat"),
                        QStringLiteral("1"),
                        QStringLiteral("--switch-on-timeout"),
                        QString::number(kSwitchOnWaitS),
                        QStringLiteral("--port"),
                        port};
  if (!job_.language.isEmpty())
    arguments << QStringLiteral("--lang") << job_.language;
  if (job_.image.isEmpty()) {
    backupFile_ = nextBackupFile();
    arguments << QStringLiteral("backup") << backupFile_;
  } else {
    arguments << QStringLiteral("--erase-rest")
              << (job_.eraseRest ? QStringLiteral("yes") : QStringLiteral("no"))
              << QStringLiteral("flash") << job_.image;
  }

  // The previous box's child has ended, but this may run in its own finished signal.
  if (child_) {
    child_->disconnect(this);
    child_.release()->deleteLater();
  }
  child_ = std::make_unique<QProcess>();
  QProcess &child = *child_;
  child.setStandardInputFile(QProcess::nullDevice()); // nobody answers a child's questions
  connect(&child, &QProcess::readyReadStandardOutput, this, &StationPort::readLines);
  connect(&child, &QProcess::readyReadStandardError, this,
          [this] { errorTail_ = (errorTail_ + child_->readAllStandardError()).right(kErrorTail); });
  connect(&child, &QProcess::finished, this, &StationPort::childEnded);
  connect(&child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      childEnded();
  });
  // A child outlives a killed window otherwise, still holding its port and its box.
  platform::EndWithThisProcess(child);
  child.start(job_.cli, arguments);
  emit changed();
}

void StationPort::readLines() {
  partialLine_ += child_->readAllStandardOutput();
  qsizetype end = 0;
  while ((end = partialLine_.indexOf('\n')) >= 0) {
    const QJsonObject event = QJsonDocument::fromJson(partialLine_.left(end)).object();
    partialLine_.remove(0, end + 1);
    if (!event.isEmpty())
      heard(event);
  }
}

void StationPort::heard(const QJsonObject &event) {
  const QString kind = Field(event, "event");
  if (kind == QLatin1String("model")) {
    boxSpoke_ = true;
    awaitingNext_ = false;
    model = Field(event, "model");
    boxId.clear();
    flashedBefore.clear();
  } else if (kind == QLatin1String("box-id")) {
    heardBoxId(Field(event, "box_id"));
  } else if (kind == QLatin1String("box")) {
    boxEvent_ = event;
  } else if (kind == QLatin1String("status")) {
    // Until the next box speaks, the row keeps telling the user to connect it.
    if (!awaitingNext_)
      phase = Field(event, "text");
  } else if (kind == QLatin1String("progress")) {
    done = event.value(QStringLiteral("done")).toInteger();
    total = event.value(QStringLiteral("total")).toInteger();
    bytesPerSecond = OptionalNumber(event, "bytes_per_second");
    secondsLeft = OptionalNumber(event, "seconds_left");
  } else if (kind == QLatin1String("result")) {
    result_ = event;
  } else {
    return;
  }
  emit changed();
}

void StationPort::childEnded() {
  if (child_->state() != QProcess::NotRunning)
    return; // errorOccurred for a child that still runs
  readLines();
  const QJsonObject result = result_.value_or(station::MadeResult(*child_, errorTail_));
  // How the box went: its "box" event; a child that crashed or was ended has only its result.
  const QJsonObject &box = boxEvent_ ? *boxEvent_ : result;
  const QString kind = Field(box, "failure_kind");
  // A child asked to stop before it watched for the request ends without a result.
  const bool stopped = kind == QLatin1String("user-stopped") || (stopAsked_ && !result_);
  if (boxSpoke_) {
    recordBox(boxEvent_ ? *boxEvent_ : madeBoxEvent(result, stopped));
  } else if (!stopped && kind != QLatin1String("no-answer")) {
    // No box got as far as its banner: the port, the image or the program cannot serve, and
    // the next child would fare no better.
    keepGoing_ = false;
    phase = FormatText(Text(Msg::StoppedNoJob), {Field(box, "text")});
  }
  if (keepGoing_) {
    awaitingNext_ = boxSpoke_ || awaitingNext_;
    if (awaitingNext_)
      phase = Text(Msg::NextBoxPlease);
    startChild();
    return;
  }
  if (stopped || phase == Text(Msg::StationStopping))
    phase = Text(Msg::StationStopped);
  emit changed();
  emit ended();
}

void StationPort::heardBoxId(const QString &id) {
  boxId = id;
  if (job_.image.isEmpty())
    return;
  // Flashed all the same (nobody is asked), but the row names it.
  if (const auto earlier = station::EarlierFlash(job_.record, boxId, job_.imageCrc32))
    flashedBefore = FormatText(
        Text(Msg::StationFlashedBefore),
        {earlier->time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), earlier->image});
}

void StationPort::recordBox(const QJsonObject &box) {
  (box.value(QStringLiteral("ok")).toBool() ? boxesDone : boxesFailed) += 1;
  closingLine = Field(box, "text"); // the closing line, or the failure where no job ran
  station::BoxRecordLine line = station::RecordLineOf(box);
  line.port = port;
  if (const std::optional<QString> problem = station::AppendRecord(job_.record, line))
    recordProblem = FormatText(Text(Msg::RecordNotWritten), {job_.record, *problem});
}

QJsonObject StationPort::madeBoxEvent(const QJsonObject &result, bool stopped) const {
  const bool backup = job_.image.isEmpty();
  const bool ok = result.value(QStringLiteral("ok")).toBool();
  QJsonObject box = result;
  box.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODate));
  box.insert(QStringLiteral("slot"), station::SlotOf(place));
  if (!result.contains(QStringLiteral("model")))
    box.insert(QStringLiteral("model"), model);
  box.insert(QStringLiteral("box_id"), boxId);
  if (!result.contains(QStringLiteral("job")))
    box.insert(QStringLiteral("job"), backup ? QStringLiteral("backup") : QStringLiteral("flash"));
  box.insert(QStringLiteral("image"), QFileInfo(backup ? backupFile_ : job_.image).fileName());
  box.insert(QStringLiteral("image_crc32"),
             backup ? (ok ? FileCrc32(backupFile_) : QString()) : job_.imageCrc32);
  box.insert(QStringLiteral("text"), result.contains(QStringLiteral("closing_line"))
                                         ? Field(result, "closing_line")
                                         : Field(result, "text"));
  box.insert(QStringLiteral("result"), ok        ? QStringLiteral("ok")
                                       : stopped ? QStringLiteral("stopped")
                                                 : QStringLiteral("failed"));
  return box;
}

QString StationPort::nextBackupFile() {
  QString name = QFileInfo(port).fileName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  const QDir folder(job_.folder);
  while (backupNumber_ < kBackupNumbers) {
    const QString path =
        folder.filePath(QStringLiteral("backup-%1-%2.bin").arg(name).arg(++backupNumber_));
    if (!QFileInfo::exists(path))
      return path;
  }
  // Every number taken: kelvaup-cli refuses to overwrite the last one and says so.
  return folder.filePath(QStringLiteral("backup-%1-%2.bin").arg(name).arg(backupNumber_));
}

} // namespace kelvaup::app
