#include "http/SerialHttpFlash.h"

#include "core/BoxLine.h"
#include "core/Errors.h"
#include "core/Host.h"
#include "core/JobContext.h"
#include "core/JobRunner.h"
#include "core/JobText.h"
#include "core/Timeouts.h"
#include "http/HttpUpload.h"
#include "i18n/Messages.h"
#include "platform/ComPort.h"
#include "platform/SerialLine.h"

#include <QThread>

#include <array>
#include <utility>

namespace kelvaup::http {

using core::BoxLine;
using core::EAbortError;
using core::EFlashError;
using core::FailureKind;
using core::FlashingFailed;
using core::Host;
using core::JobContext;
using core::JobFailure;
using core::JobResult;
using core::JobStatus;
using core::JobStep;
using core::kSerialDrainQuiet;
using core::kSerialReadWait;
using core::kSerialReopenPause;
using core::MessageKind;
using core::PortGoneText;
using core::RunGuarded;
using core::UploadAborted;
using platform::evError;
using platform::evRx80Full;
using platform::evRxChar;
using platform::ReportLineErrors;
using platform::TComPort;

namespace {

constexpr int kBlockSize = 512;
constexpr int kDrainWaitMs = int(kSerialDrainQuiet.count());
constexpr int kReadWaitMs = int(kSerialReadWait.count());
// The second stage prints this when it is back in its serial loop; only with its CR.
const QByteArray kEndBanner = "entering serial loop...\r";

class SerialRun {
public:
  SerialRun(const JobContext &job, TComPort &port)
      : host(job.host), job(job), line(job.line), port(port), upload(job) {}

  JobResult Run();

private:
  void Flash();
  void ReopenPort();
  void Write(QByteArrayView bytes);
  QByteArray ReadStep(unsigned kinds, int timeoutMs);
  QByteArray ReadAndLog(int timeoutMs);
  void DrainFakeAnswer();
  void ReadResponseHead();
  void Upload();
  void FollowReport();
  [[noreturn]] void PortFailed() const;

  Host &host;
  const JobContext &job;
  const BoxLine &line;
  TComPort &port;
  HttpUpload upload;
  bool uploaded = false;
};

JobResult SerialRun::Run() {
  host.setFlashEnabled(false);
  const unsigned savedEvents = port.events();
  port.setEvents(0);
  JobResult result{JobStatus::Cancelled, 0, {}};
  const std::optional<JobFailure> failure = RunGuarded([&] {
    if (!upload.OpenImage(false))
      return;
    Flash();
    result = {JobStatus::Succeeded, 0, {}};
  });
  upload.ReportEnded();
  if (failure && failure->kind == JobFailure::Kind::Silent)
    return {JobStatus::Cancelled, 0, {}}; // the program is ending: no clean-up, no message
  if (failure && failure->kind == JobFailure::Kind::Aborted) {
    upload.ReportAbort();
    result = {JobStatus::Failed, 0, failure->text};
  } else if (failure) {
    // A reported failure is repeated in a dialog after the clean-up.
    upload.ReportFailure(failure->text);
    result = {JobStatus::Failed, -1, failure->text};
  }
  if (result.code < 0)
    host.message(line.shown().status, MessageKind::Error);
  upload.CleanUp();
  port.setEvents(savedEvents);
  // After a Disconnect the port stays closed and the commands stay as Disconnect left them; a
  // port that went away stays closed too, for the session to end the connection.
  if (line.connected() && !port.gone()) {
    ReopenPort();
    host.setFlashEnabled(true);
  }
  return result;
}

void SerialRun::Flash() {
  upload.ComputeChecksum();
  job.facts.enter(JobStep::Request);
  ReopenPort();
  if (!port.isOpen())
    PortFailed();
  host.writeLog(1, QStringLiteral("send fake..."), true);
  Write("PUT /FAKE HTTP/1.1\r\n\n");
  DrainFakeAnswer();

  host.writeLog(1, QStringLiteral("initiate upload/flash..."), true);
  upload.PumpAndCheck();
  for (const QByteArray &piece : upload.RequestHead())
    Write(piece);
  upload.PumpAndCheck();
  host.writeLog(1, QStringLiteral("waiting for OK from box to beginn upload..."), true);
  ReadResponseHead();
  upload.CheckResponse();

  host.writeLog(1, QStringLiteral("got OK from box, beginning upload..."), true);
  Upload();
  upload.EndUpload();
  FollowReport();
}

void SerialRun::ReopenPort() {
  port.close();
  QThread::msleep(static_cast<unsigned long>(kSerialReopenPause.count()));
  port.open();
}

// Writes all of bytes; a line that takes them slowly keeps the window alive meanwhile.
void SerialRun::Write(QByteArrayView bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const int written = port.write(bytes.data() + done, int(bytes.size() - done));
    if (written < 0)
      PortFailed();
    done += written;
    if (done < bytes.size())
      upload.PumpAndCheck();
  }
}

QByteArray SerialRun::ReadStep(unsigned kinds, int timeoutMs) {
  if (port.waitForEvents(kinds, timeoutMs) & evError)
    ReportLineErrors(host, port.lineErrors());
  if (!port.isOpen() || port.gone())
    PortFailed();
  return port.read(port.inputCount());
}

// What the box answers before the upload goes to the log as it comes.
QByteArray SerialRun::ReadAndLog(int timeoutMs) {
  const QByteArray bytes = ReadStep(evRxChar | evError, timeoutMs);
  if (!bytes.isEmpty())
    host.writeLog(1, QString::fromLatin1(bytes), false);
  return bytes;
}

// The box's answer to the dummy request is only logged; it ends with a wait that brings nothing.
void SerialRun::DrainFakeAnswer() {
  for (;;) {
    const QByteArray bytes = ReadAndLog(kDrainWaitMs);
    upload.PumpAndCheck();
    if (bytes.isEmpty())
      return;
  }
}

void SerialRun::ReadResponseHead() {
  for (;;) {
    const bool complete = upload.AddResponse(ReadAndLog(kReadWaitMs));
    upload.PumpAndCheck();
    if (complete)
      return;
  }
}

// Each write returns when the line has taken the block, so the line paces the upload.
void SerialRun::Upload() {
  upload.BeginUpload(true);
  for (QByteArrayView block = upload.NextBlock(kBlockSize); !block.isEmpty();
       block = upload.NextBlock(kBlockSize)) {
    Write(block);
    upload.BlockSent(int(block.size()));
    upload.PumpAndCheck();
  }
  uploaded = true;
}

// The report ends with the success line or with the box back in its serial loop. Only the
// end of what came is kept to look for the banner, which may arrive in pieces.
// Ends when the box reports success; a box back in its serial loop without it did not flash,
// and the user is told so with the last line it reported.
void SerialRun::FollowReport() {
  upload.SetLastLine("unknown");
  QByteArray tail;
  for (;;) {
    const QByteArray bytes = ReadStep(evRxChar | evError | evRx80Full, kReadWaitMs);
    if (!bytes.isEmpty()) {
      if (upload.Evaluate(bytes))
        return;
      tail += bytes;
      if (tail.contains(kEndBanner))
        upload.Fail(FailureKind::BoxError, FlashingFailed(upload.LastLine()));
      tail = tail.right(kEndBanner.size() - 1);
    }
    upload.PumpAndCheck();
  }
}

// A port that went away says so; one closed by Disconnect is the user's abort; any other closed
// or broken port fails.
void SerialRun::PortFailed() const {
  if (port.gone())
    throw EFlashError(PortGoneText(port.port()));
  if (!line.connected())
    throw EAbortError(i18n::Text(i18n::Msg::AbortedByUser));
  const QString reason =
      port.isOpen() ? QStringLiteral("serial line lost") : QStringLiteral("serial port closed");
  upload.Fail(FailureKind::NoAnswer, uploaded ? FlashingFailed(reason) : UploadAborted(reason));
}

} // namespace

JobResult SerialHttpFlash(const JobContext &job, TComPort &port) {
  return SerialRun(job, port).Run();
}

} // namespace kelvaup::http
