#include "session/BoxSession.h"

#include "core/Errors.h"
#include "core/Host.h"
#include "core/InputChecks.h"
#include "core/JobText.h"
#include "http/SerialHttpFlash.h"
#include "http/TcpHttpFlash.h"
#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "jobs/SmallJobs.h"
#include "link/kvtest.h"
#include "platform/SerialLine.h"

namespace kelvaup::session {

using core::Host;
using core::ImageFitProblem;
using core::ImageProblem;
using core::JobResult;
using core::JobStatus;
using core::MessageKind;
using core::NetworkChoice;
using core::PortGoneText;
using core::SessionFailure;
using core::SessionState;
using core::SilentAbort;
using core::StatusAndLog;
using jobs::doDownload;
using jobs::doFlash;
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
  if (!RxEvent.create())
    host_.writeLog(1, QStringLiteral("Error creating kvhandle event"), true);
}

BoxSession::~BoxSession() {
  if (connected())
    Disconnect();
}

bool BoxSession::Connect(const QString &portName, const NetworkChoice &network,
                         const QStringList &localAddresses) {
  network_ = network;
  return Connection.Connect(portName, localAddresses);
}

void BoxSession::Disconnect() {
  Connection.Disconnect();
}

bool BoxSession::offers(BoxJob job) const {
  return Offers(job_.profile, job);
}

void BoxSession::intendJob(BoxJob job, const std::optional<QString> &file) {
  Connection.modelPrepared = [this, job, file] {
    inputRefused_ = job == BoxJob::Flash && file && refuseTooBig(*file);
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

std::optional<JobResult> BoxSession::refuseFile(BoxJob job, const std::optional<QString> &file) {
  // The backup begins its save before anything else; the other jobs take no file.
  if (job != BoxJob::Flash || !file)
    return std::nullopt;
  if (const std::optional<QString> problem = ImageProblem(*file)) {
    host_.message(*problem, MessageKind::Error);
    return JobResult{JobStatus::Failed, 2, *problem};
  }
  if (const std::optional<QString> problem = refuseTooBig(*file))
    return JobResult{JobStatus::Failed, -1, *problem};
  return std::nullopt;
}

JobResult BoxSession::run(BoxJob job, const std::optional<QString> &file) {
  if (auto refused = refuseFile(job, file))
    return *refused;
  job_.file = file;
  jobRunning_ = true;
  const JobResult result = runJob(job);
  jobRunning_ = false;
  // A job that met the gone port first (a write of its own) has told the user already.
  if (ComPort.gone())
    EndAfterPortGone(false);
  return result;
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
  case BoxJob::Flash:
    break;
  }
  switch (RouteOfFlash(job_.profile, job_.link)) {
  case FlashRoute::TcpUpload:
    return http::TcpHttpFlash(job_, ComPort, TCP1);
  case FlashRoute::SerialUpload:
    return http::SerialHttpFlash(job_, ComPort);
  case FlashRoute::Packet:
    break;
  }
  return doFlash(job_, true);
}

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

void BoxSession::EndAfterPortGone(bool tell) {
  // Once per connection; the event may also come late, after the port was opened again.
  if (!ComPort.gone() || !connected())
    return;
  const bool loaderCut = Connection.LoaderUploadCut();
  const QString text = PortGoneText(ComPort.port());
  Connection.Disconnect();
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
  host_.writeLog(1, QStringLiteral("UDP Socket Error %1").arg(code), true);
}

} // namespace kelvaup::session
