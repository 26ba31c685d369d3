#include "session/BoxSession.h"

#include "core/ClosingLine.h"
#include "core/Errors.h"
#include "core/Host.h"
#include "core/InputChecks.h"
#include "core/JobText.h"
#include "core/LongTime.h"
#include "http/SerialHttpFlash.h"
#include "http/TcpHttpFlash.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "jobs/SmallJobs.h"
#include "link/kvtest.h"
#include "platform/SerialLine.h"

#include <algorithm>

namespace kelvaup::session {

using core::FailureKind;
using core::Host;
using core::ImageFitProblem;
using core::ImageProblem;
using core::JobKind;
using core::JobResult;
using core::JobStatus;
using core::MessageKind;
using core::NetworkChoice;
using core::PortGoneText;
using core::SessionFailure;
using core::SessionState;
using core::SilentAbort;
using core::StatusAndLog;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using jobs::doDownload;
using jobs::doFlash;
using jobs::doVerify;
using jobs::FlashErase;
using jobs::FlashSecondStage;
using jobs::Ping;
using platform::ReportLineErrors;
using platform::TComPort;

BoxSession::BoxSession(Host &host)
    : host_(host, logLevel_, shuttingDown_, shown_),
      Connection(host_, ComPort, Box, Link), job_{host_, Link, *this, Box.profile,
                                                  Box.imageFilter} {
  Link.line = this;
  ComPort.wakes(RxEvent);
  UdpSock.Wakes(RxEvent);
  ComPort.setObjectName(QStringLiteral("ComPort"));
  QObject::connect(&ComPort, &TComPort::OnRxChar, [this](int count) { ComPortRxChar(count); });
  QObject::connect(&ComPort, &TComPort::OnError, [this](unsigned errors) { ComPortError(errors); });
  QObject::connect(&ComPort, &TComPort::OnGone, [this] { ComPortGone(); });
  job_.portGone = [this] { return ComPort.gone() ? PortGoneText(ComPort.port()) : QString(); };
  UdpSock.SetCloseInactiveSockets(true);
  UdpSock.OnError = [this](int code) { udpsock2Error(code); };
  Connection.closeTcpClient = [this] { TCP1.SetActive(false); };
  host_.afterPump = [this] { stopAtSafePoint(); };
  if (!RxEvent.create())
    host_.writeLog(1, QStringLiteral("Error creating kvhandle event"), true);
}

BoxSession::~BoxSession() {
  // The members still exist while this body runs, so Disconnect can use the port, the link and the
  // host.
  if (connected())
    Disconnect();
}

bool BoxSession::Connect(const QString &portName, const NetworkChoice &network,
                         const QStringList &localAddresses) {
  // Stored first, because Connection gets no network argument and asks link.line, which is this
  // session.
  network_ = network;
  return Connection.Connect(portName, localAddresses);
}

void BoxSession::Disconnect() {
  Connection.Disconnect();
}

bool BoxSession::stop() {
  if (jobRunning_)
    stopAsked_ = true;
  if (job_.facts.uncut) {
    stopWanted_ = true;
    return true;
  }
  endForStop();
  return false;
}

void BoxSession::stopAtSafePoint() {
  if (!stopWanted_ || job_.facts.uncut)
    return;
  stopWanted_ = false;
  endForStop();
}

void BoxSession::endForStop() {
  if (connected())
    Disconnect();
  host_.quiet = job_.facts.stopped = jobRunning_;
}

QString BoxSession::announcedMac() const {
  const auto &mac = Link.announced_mac;
  if (std::all_of(mac.begin(), mac.end(), [](uint8_t byte) { return byte == 0; }))
    return {};
  return QByteArray(reinterpret_cast<const char *>(mac.data()), qsizetype(mac.size()))
      .toHex(':')
      .toUpper();
}

bool BoxSession::offers(BoxJob job) const {
  return Offers(job_.profile, job);
}

void BoxSession::intendJob(BoxJob job, const std::optional<QString> &file) {
  Connection.modelPrepared = [this, job, file] {
    inputRefused_ =
        ((job == BoxJob::Flash || job == BoxJob::Verify) && file && refuseTooBig(*file)) ||
        (job == BoxJob::Verify && refuseComparison());
    return !inputRefused_;
  };
}

std::optional<QString> BoxSession::refuseTooBig(const QString &image) {
  const std::optional<QString> problem = ImageFitProblem(image, Box.profile, Connection.BoxType);
  if (problem) {
    StatusAndLog(host_, *problem);
    host_.message(*problem, MessageKind::Error);
  }
  return problem;
}

bool BoxSession::refuseComparison() {
  if (Offers(Box.profile, BoxJob::Verify))
    return false;
  const QString problem = FormatText(Text(Msg::CannotCompare), {Connection.BoxType});
  StatusAndLog(host_, problem);
  host_.message(problem, MessageKind::Error);
  return true;
}

std::optional<JobResult> BoxSession::refuseFile(BoxJob job, const std::optional<QString> &file) {
  // The backup begins its save before anything else; the other jobs take no file.
  if ((job != BoxJob::Flash && job != BoxJob::Verify) || !file)
    return std::nullopt;
  if (const std::optional<QString> problem = ImageProblem(*file)) {
    host_.message(*problem, MessageKind::Error);
    return JobResult{JobStatus::Failed, 2, *problem};
  }
  if (const std::optional<QString> problem = refuseTooBig(*file))
    return JobResult{JobStatus::Failed, -1, *problem};
  return std::nullopt;
}

namespace {

JobKind KindOf(BoxJob job, FlashRoute route) {
  switch (job) {
  case BoxJob::Ping:
    return JobKind::Ping;
  case BoxJob::Erase:
    return JobKind::Erase;
  case BoxJob::Backup:
    return JobKind::Backup;
  case BoxJob::SecondStage:
    return JobKind::SecondStage;
  case BoxJob::Verify:
    return JobKind::Verify;
  case BoxJob::Flash:
    break;
  }
  switch (route) {
  case FlashRoute::TcpUpload:
    return JobKind::HttpFlashTcp;
  case FlashRoute::SerialUpload:
    return JobKind::HttpFlashSerial;
  case FlashRoute::Packet:
    break;
  }
  return JobKind::Flash;
}

} // namespace

JobResult BoxSession::run(BoxJob job, const std::optional<QString> &file) {
  if (auto refused = refuseFile(job, file))
    return *refused;
  job_.file = file;
  job_.onlyChanged = Box.onlyChanged;
  job_.sha256 = job == BoxJob::Flash ? Box.pinnedSha256 : std::nullopt;
  job_.facts = {};
  job_.facts.job = KindOf(job, RouteOfFlash(job_.profile, job_.link));
  job_.facts.model = Connection.BoxType;
  job_.facts.file = file.value_or(QString());
  // A stop that waited is carried out the moment the uncut step holding it ends: the next
  // step must not begin (it would not pump before it sends).
  job_.facts.uncutEnded = [this] { stopAtSafePoint(); };
  stopAsked_ = stopWanted_ = false;
  // A job's time is its own: from its start to its end, less the time at its questions.
  const link::LinkTime started = link::LinkNow();
  host_.answeringMs = 0;
  jobRunning_ = true;
  JobResult result = runJob(job);
  jobRunning_ = false;
  // A job that met the gone port first (a write of its own) has told the user already.
  if (ComPort.gone())
    EndAfterPortGone(false);
  // A stop that waited for the job's last step ends the connection now.
  stopAtSafePoint();
  host_.quiet = false;
  job_.facts.uncutEnded = nullptr;
  closeJob(result, link::ElapsedMs(started) - host_.answeringMs);
  return result;
}

void BoxSession::closeJob(JobResult &result, qint64 milliseconds) {
  core::JobFacts &facts = job_.facts;
  facts.milliseconds = milliseconds;
  facts.succeeded = result.status == JobStatus::Succeeded;
  facts.reason = result.failure;
  // The cause the session knows beats what the job saw of it: a wait that ended because the port
  // went away or the user stopped is neither the box's silence nor a cancel.
  const bool userStopped = stopAsked_ || (!connected() && !ComPort.gone());
  if (facts.succeeded)
    facts.failure = FailureKind::None;
  else if (ComPort.gone())
    facts.failure = FailureKind::PortGone;
  else if (userStopped)
    facts.failure = FailureKind::UserStopped;
  else if (result.status == JobStatus::Cancelled)
    facts.failure = FailureKind::Cancelled;
  else
    facts.fail(FailureKind::Other);
  result.facts = facts;
  result.closingLine = core::ClosingLine(facts);
  host_.addLogLine(core::CurrentLongTime() + QLatin1Char(' ') + result.closingLine);
}

JobResult BoxSession::runJob(BoxJob job) {
  switch (job) {
  case BoxJob::Ping:
    return Ping(job_);
  case BoxJob::Erase:
    return FlashErase(job_);
  case BoxJob::Backup:
    return doDownload(job_);
  case BoxJob::SecondStage:
    return FlashSecondStage(job_);
  case BoxJob::Verify:
    return doVerify(job_);
  case BoxJob::Flash:
    break;
  }
  const FlashRoute route = RouteOfFlash(job_.profile, job_.link);
  // The HTTP loaders take the whole image; a bench of mixed models runs on, told so.
  if (job_.onlyChanged && route != FlashRoute::Packet)
    core::LogLine(host_, FormatText(Text(Msg::CannotCompareFlashingAll), {Connection.BoxType}));
  switch (route) {
  case FlashRoute::TcpUpload:
    return http::TcpHttpFlash(job_, ComPort, TCP1);
  case FlashRoute::SerialUpload:
    return http::SerialHttpFlash(job_, ComPort);
  case FlashRoute::Packet:
    break;
  }
  return doFlash(job_, true);
}

// A SilentAbort ends the event without a message, and other standard exceptions are shown. They
// are caught here because Qt does not support exceptions passing from a slot into its signal
// delivery.
void BoxSession::ComPortRxChar(int count) {
  try {
    Connection.ComPortRxChar(count);
  } catch (const SilentAbort &) {
  } catch (const std::exception &e) {
    host_.message(QString::fromStdString(e.what()), MessageKind::Error);
  }
}

void BoxSession::ComPortError(unsigned errors) {
  ReportLineErrors(host_, errors);
}

void BoxSession::ComPortGone() {
  // A running job ends at once when the connection closes, and tells the user itself.
  EndAfterPortGone(!jobRunning_);
}

// With tell false the connection still closes and shows Failed; the message and the terminate
// after a cut loader are left out.
void BoxSession::EndAfterPortGone(bool tell) {
  // Once per connection; the event may also come late, after the port was opened again.
  if (!ComPort.gone() || !connected())
    return;
  // Both are taken before Disconnect, so they describe the connection that was lost.
  const bool loaderCut = Connection.LoaderUploadCut();
  const QString text = PortGoneText(ComPort.port());
  Connection.Disconnect();
  // Has to follow Disconnect, which sets the state to Closed and would overwrite the failure.
  host_.setSessionState(SessionState::Failed, SessionFailure::PortGone);
  if (!tell)
    return;
  StatusAndLog(host_, text);
  host_.message(text, MessageKind::Error);
  // As after any loader upload cut short: the box holds half a loader.
  if (loaderCut)
    host_.terminate();
}

void BoxSession::udpsock2Error(int code) {
  // Logging is all that happens; a UDP error does not end the connection here.
  host_.writeLog(1, QStringLiteral("UDP Socket Error %1").arg(code), true);
}

} // namespace kelvaup::session
