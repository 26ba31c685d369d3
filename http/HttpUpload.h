#pragma once
// What the two HTTP uploads of an image to the box's second-stage loader have in common,
// whether they run over TCP or over the serial line: the image with its CRC-32/BZIP2
// checksum, the five pieces of the request head, the response head, the upload's progress and
// speed display, and the box's report cut into lines and evaluated. The jobs raise
// EFlashError and EAbortError from here and end with the reports below.

#include "core/ImageSource.h"
#include "core/JobFacts.h"
#include "core/UploadSpeed.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kelvaup::core {
class Host;
struct JobContext;
} // namespace kelvaup::core

namespace kelvaup::http {

// Text from the box, cut to a length a status label and a dialog can show.
QString Readable(const QByteArray &text);

class HttpUpload {
public:
  // Beyond these the box's answer is not what the loader sends, and the job ends rather than
  // collect it without end.
  static constexpr qsizetype kMaxResponseHead = 64 * 1024;
  static constexpr qsizetype kMaxReportLine = 4 * 1024;
  // The image is read in pieces of this size and handed out in blocks: one read of the system
  // per block would cost as much as sending it.
  static constexpr int kReadAhead = 64 * 1024;
  // The checksum pass and the TCP upload pump the window after every this many bytes of the
  // image (and the TCP upload whenever the stack has no room): an idle pump costs about as much
  // as sending or checking 64 KiB, and 1 MiB still takes well under a millisecond.
  static constexpr int64_t kPumpEvery = 1 << 20;

  explicit HttpUpload(const core::JobContext &job);

  // Pumps messages `times` times; then a shutdown ends the job silently (SilentAbort) and a
  // Disconnect aborts it (EAbortError).
  void PumpAndCheck(int times = 1);
  // The connection is closed: the user aborted (EAbortError), or the serial port went away
  // under the job (EFlashError with that text).
  [[noreturn]] void StopAfterDisconnect() const;

  // The file the user chose, its size against FlashSize. False when the dialog was cancelled.
  bool OpenImage(bool pumpAfterName);
  // The checksum pass over the whole image, which is then read again from its start.
  void ComputeChecksum();
  int64_t ImageSize() const { return image->size(); }
  // The next block of up to maxBytes (at most kReadAhead), empty at the end of the image;
  // valid until the next call.
  QByteArrayView NextBlock(int maxBytes);

  // "PUT /FLASH", Content-Length, Content-Type, X-Content-CRC and the LF that ends the head.
  QList<QByteArray> RequestHead() const;

  // Collects the response head; true once it is complete. A head without its end that grows
  // past kMaxResponseHead is a wrong response.
  bool AddResponse(const QByteArray &piece);
  // A head without "200 OK" is a wrong response, shown cut to a readable length.
  void CheckResponse() const;
  // Ends the job as a wrong response with text as the box's answer.
  [[noreturn]] void WrongResponse(const QString &text) const;
  // Ends the job with an EFlashError of text, a failure of that kind.
  [[noreturn]] void Fail(core::FailureKind kind, const QString &text) const;
  QByteArray ResponseText() const { return responseText; }

  // The upload's start: the log threshold down to 0, the progress bar over the image, the
  // status and its log line (through WriteLog, or as a line of its own in the log).
  void BeginUpload(bool logLineDirectly);
  // A block went out completely: progress, and the speed display once a second.
  void BlockSent(int length);
  int64_t BytesSent() const;
  // The upload's end: the bar now follows the box's flashing, a step that must not be cut
  // until the report ends (ReportEnded, or the success line).
  void EndUpload();
  void ReportEnded();

  // Cuts the box's report into lines and evaluates each; true when the success line came
  // (the success sequence has then run). EFlashError on a "!!!" line or an endless line.
  bool Evaluate(const QByteArray &bytes);
  void SetLastLine(const QByteArray &line) { lastLine = line; }
  // The last report line, cut to a readable length: it ends up in a status and a dialog.
  QString LastLine() const { return Readable(lastLine); }

  // The common endings of a failed or aborted run.
  void ReportFailure(const QString &text);
  void ReportAbort();
  // Closes the image and puts the log threshold back when the upload had lowered it.
  void CleanUp();

private:
  bool EvaluateLine(const QByteArray &line);
  void UpdateProgress(const QByteArray &line);
  void SucceedSequence();

  const core::JobContext &job;
  core::Host &host;
  std::optional<core::ImageSource> image;
  QByteArray readAhead;
  qsizetype readAheadUsed = 0;
  uint32_t checksum = 0;
  QByteArray responseText;
  QByteArray currentLine;
  QByteArray lastLine;
  std::optional<int32_t> savedLogLevel;
  core::UploadSpeed speed;
  std::optional<core::UncutStep> boxWrites;
};

// The serial port is closed and opened around the jobs; its descriptor is watched for the box
// link's waits while it is open. Failures are ignored here; the port's state tells them.

} // namespace kelvaup::http
