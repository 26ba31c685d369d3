#include "http/TcpHttpFlash.h"

#include "core/BoxLine.h"
#include "core/Errors.h"
#include "core/Host.h"
#include "core/JobContext.h"
#include "core/JobRunner.h"
#include "core/JobText.h"
#include "core/Timeouts.h"
#include "http/HttpUpload.h"
#include "http/TcpClient.h"
#include "platform/ComPort.h"
#include "platform/SerialLine.h"

#include <QElapsedTimer>

namespace kelvaup::http {

using core::DottedIpv4;
using core::EFlashError;
using core::FailureKind;
using core::FlashingFailed;
using core::Host;
using core::JobContext;
using core::JobFailure;
using core::JobResult;
using core::JobStatus;
using core::JobStep;
using core::kTcpIdleWait;
using core::LogLine;
using core::MessageKind;
using core::NetworkChoice;
using core::RunGuarded;
using core::UploadAborted;
using platform::TComPort;

namespace {

constexpr int kIdleWaitMs = int(kTcpIdleWait.count());

class TcpRun {
public:
  TcpRun(const JobContext &job, TComPort &port, TcpClient &client, uint16_t httpPort)
      : host(job.host), job(job), port(port), client(client), httpPort(httpPort), upload(job) {}

  JobResult Run();

private:
  void Flash();
  void Connect();
  void SendRequest();
  void ReadResponseHead();
  void Upload();
  QByteArrayView NextPiece();
  void FollowReport();
  void ReportSocketError(const QString &text);

  Host &host;
  const JobContext &job;
  TComPort &port;
  TcpClient &client;
  const uint16_t httpPort;
  HttpUpload upload;
};

JobResult TcpRun::Run() {
  host.enableButtons(false);
  port.close();
  bool chosen = false;
  const std::optional<JobFailure> failure = RunGuarded([&] {
    upload.PumpAndCheck();
    chosen = upload.OpenImage(true);
    if (chosen)
      Flash();
  });
  upload.ReportEnded();
  // The result flag stays nonzero until the box reports its success.
  JobResult result{JobStatus::Failed, 1, {}};
  if (!failure) {
    result =
        chosen ? JobResult{JobStatus::Succeeded, 0, {}} : JobResult{JobStatus::Cancelled, 1, {}};
  } else if (failure->kind == JobFailure::Kind::Silent) {
    return {JobStatus::Cancelled, 1, {}}; // the program is ending: no clean-up, no message
  } else if (failure->kind == JobFailure::Kind::Aborted) {
    upload.ReportAbort();
    result.failure = failure->text;
  } else if (failure->kind == JobFailure::Kind::Socket) {
    job.facts.fail(FailureKind::NoAnswer);
    ReportSocketError(failure->text);
    result.failure = FlashingFailed(failure->text);
  } else {
    upload.ReportFailure(failure->text);
    result.failure = failure->text;
  }
  upload.CleanUp();
  // After a Disconnect the port stays closed, as Disconnect left it.
  if (job.line.connected())
    port.open();
  host.enableButtons(true);
  return result;
}

void TcpRun::Flash() {
  upload.ComputeChecksum();
  job.facts.enter(JobStep::Request);
  Connect();
  SendRequest();
  ReadResponseHead();
  upload.CheckResponse();
  Upload();
  upload.EndUpload();
  upload.PumpAndCheck();
  if (!client.Connected() && client.BytesBuffered() == 0)
    upload.Fail(FailureKind::NoAnswer, FlashingFailed(client.ErrorText()));
  FollowReport();
}

void TcpRun::Connect() {
  client.SetActive(false);
  // The addresses' values in their plain form: a zero-padded part is read as decimal everywhere.
  const NetworkChoice &network = job.line.network();
  client.Host = network.box.value ? DottedIpv4(*network.box.value) : network.box.text;
  client.LocalHost = network.pc.value ? DottedIpv4(*network.pc.value) : network.pc.text;
  client.Port = QString::number(httpPort);
  client.SetActive(true);
  host.writeLog(1, QStringLiteral("Connecting..."), true);
  // Ends when the connection is up, the attempt failed or timed out, or the user disconnected.
  while (!client.Connected()) {
    upload.PumpAndCheck();
    if (client.ErrorCode() != 0 || !client.Active())
      upload.Fail(FailureKind::NoAnswer, FlashingFailed(client.ErrorText()));
    client.ReadyToSend(kIdleWaitMs);
  }
  upload.PumpAndCheck(0);
}

void TcpRun::SendRequest() {
  host.writeLog(1, QStringLiteral("Send PUT request..."), true);
  for (const QByteArray &piece : upload.RequestHead()) {
    client.SendText(piece);
    upload.PumpAndCheck();
  }
}

void TcpRun::ReadResponseHead() {
  for (;;) {
    const QByteArray piece = client.ReadAvailable();
    if (!piece.isEmpty())
      host.writeLog(1, QString::fromLatin1(piece), false);
    if (upload.AddResponse(piece))
      return;
    if (piece.isEmpty()) {
      // A box that closed the connection will not finish its answer.
      if (!client.Connected() && client.BytesBuffered() == 0)
        upload.WrongResponse(Readable(upload.ResponseText()));
      client.WaitReadable(kIdleWaitMs);
    }
    upload.PumpAndCheck();
  }
}

void TcpRun::Upload() {
  upload.BeginUpload(false);
  QElapsedTimer lastTaken;
  lastTaken.start();
  // The wire is a byte stream: the read-ahead goes to the stack in one send instead of 1 KiB
  // at a time, the box sees the same bytes, and a busy machine runs 64 times fewer sends.
  for (QByteArrayView piece = NextPiece(); !piece.isEmpty(); piece = NextPiece()) {
    const int length = int(piece.size());
    // Pieces before the last may wait in the stack until they fill a segment.
    const bool more = upload.BytesSent() + length < upload.ImageSize();
    // The client needs no messages to send: the window is pumped while the stack has no room
    // and after every kPumpEvery bytes and the last piece.
    for (int sent = 0; sent < length;) {
      const int taken = client.SendBuffer(piece.data() + sent, length - sent, more);
      if (client.ErrorCode() != 0)
        upload.Fail(FailureKind::NoAnswer, UploadAborted(client.ErrorText()));
      // The box is gone when the stack takes nothing for so long, as it was for a 1 KiB block.
      if (taken > 0)
        lastTaken.restart();
      else if (lastTaken.elapsed() / 1000 >= client.SendTimeOut)
        upload.Fail(FailureKind::NoAnswer, UploadAborted(QStringLiteral("timeout sending data")));
      sent += taken;
      if (sent < length) {
        upload.PumpAndCheck();
        client.ReadyToSend(1); // gives the stack a moment to make room
      }
    }
    upload.BlockSent(length);
    if (upload.BytesSent() % HttpUpload::kPumpEvery == 0 || !more)
      upload.PumpAndCheck();
  }
}

// An image that cannot give its next piece (changed, unreadable) ends the connection: the box
// never gets the body whole and does not wait for its rest.
QByteArrayView TcpRun::NextPiece() {
  try {
    return upload.NextBlock(HttpUpload::kReadAhead);
  } catch (const EFlashError &) {
    client.SetActive(false);
    throw;
  }
}

// The box reports its flashing in lines and closes the connection when it is done.
void TcpRun::FollowReport() {
  upload.SetLastLine("unknown");
  while (client.Connected() || client.BytesBuffered() > 0) {
    // What arrived is evaluated before a failure of the connection counts: a box may report
    // its success and reset the connection at once.
    const QByteArray bytes = client.ReadAvailable();
    if (!bytes.isEmpty() && upload.Evaluate(bytes))
      return;
    if (client.ErrorCode() != 0)
      upload.Fail(FailureKind::NoAnswer, FlashingFailed(client.ErrorText()));
    if (bytes.isEmpty())
      client.WaitReadable(kIdleWaitMs);
    upload.PumpAndCheck();
  }
  upload.Fail(FailureKind::BoxError, FlashingFailed(upload.LastLine()));
}

// The status label shows the socket's own text; the log and the dialog say what it means.
void TcpRun::ReportSocketError(const QString &text) {
  const QString failed = FlashingFailed(text);
  host.setProgress(0);
  host.setStatus(text);
  LogLine(host, failed);
  host.message(failed, MessageKind::Error);
}

} // namespace

JobResult TcpHttpFlash(const JobContext &job, TComPort &port, TcpClient &client,
                       uint16_t httpPort) {
  return TcpRun(job, port, client, httpPort).Run();
}

} // namespace kelvaup::http
