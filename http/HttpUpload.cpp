#include "http/HttpUpload.h"

#include "core/BoxLine.h"
#include "core/Errors.h"
#include "core/Host.h"
#include "core/JobContext.h"
#include "core/JobText.h"
#include "core/LongTime.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <climits>

namespace kelvaup::http {

using core::BoxHolds;
using core::CurrentLongTime;
using core::EAbortError;
using core::EFlashError;
using core::FailureKind;
using core::FlashingFailed;
using core::ImageChangedError;
using core::ImageOpenError;
using core::ImageOpenFailed;
using core::ImageReadError;
using core::ImageSource;
using core::JobCheck;
using core::JobContext;
using core::JobFacts;
using core::JobStep;
using core::LogLine;
using core::MessageKind;
using core::SilentAbort;
using core::StatusAndLog;
using core::StepFailure;
using core::UploadAborted;
using i18n::Msg;
using i18n::Text;

namespace {

constexpr qsizetype kReadableLength = 256;
// The value field of a progress line starts at its 19th character.
constexpr qsizetype kProgressField = 18;
constexpr qsizetype kProgressRest = 256;

// A hexadecimal field of the box's progress line; nothing when it is not one.
std::optional<int> Hex(const QByteArray &field) {
  bool ok = false;
  const uint value = field.trimmed().toUInt(&ok, 16);
  // The progress bar takes an int, so 7FFFFFFF still passes while 80000000 yields nothing, as does
  // an empty field.
  if (!ok || value > uint(INT_MAX))
    return std::nullopt;
  return int(value);
}

// A read error on the opened image ends the upload like a failed send; an image that changed
// since its checksum pass ends it before its last piece goes out.
template <typename Read> auto Reading(JobFacts &facts, Read read) {
  try {
    return read();
  } catch (const ImageReadError &e) {
    facts.fail(FailureKind::BadInput);
    throw EFlashError(UploadAborted(QString::fromUtf8(e.what())));
  } catch (const ImageChangedError &) {
    facts.fail(FailureKind::BadInput);
    throw EFlashError(Text(Msg::ImageChanged));
  }
}

} // namespace

QString Readable(const QByteArray &text) {
  if (text.size() <= kReadableLength)
    return QString::fromLatin1(text);
  // A text of 257 bytes becomes its first 256 and three dots.
  return QString::fromLatin1(text.left(kReadableLength)) + QStringLiteral("...");
}

// job and host are kept as references, so the JobContext has to outlive this object.
HttpUpload::HttpUpload(const JobContext &job) : job(job), host(job.host) {}

void HttpUpload::PumpAndCheck(int times) {
  for (int i = 0; i < times; ++i)
    host.doEvents();
  // Shutdown is tested before the connection, so a program that is ending stops silently even when
  // the line is disconnected too.
  if (job.line.shuttingDown())
    throw SilentAbort();
  if (!job.line.connected())
    StopAfterDisconnect();
}

bool HttpUpload::OpenImage(bool pumpAfterName) {
  const std::optional<QString> &path = job.file;
  if (!path)
    return false;
  job.facts.enter(JobStep::OpenImage);
  host.writeLog(1, *path, true);
  if (pumpAfterName)
    PumpAndCheck();
  auto opened = ImageSource::OpenFile(*path);
  if (const auto *error = std::get_if<ImageOpenError>(&opened))
    Fail(FailureKind::BadInput, ImageOpenFailed(*path, error->code, error->description));
  image.emplace(std::move(std::get<ImageSource>(opened)));
  if (image->size() > job.profile.FlashSize)
    Fail(FailureKind::BadInput, Text(Msg::FileTooBig));
  job.facts.bytes = image->size();
  return true;
}

void HttpUpload::ComputeChecksum() {
  const QString calculating = Text(Msg::CalculatingChecksum);
  job.facts.enter(JobStep::Checksum);
  host.setStatus(calculating);
  LogLine(host, calculating);
  // The image's measure is the checksum pass: one read and one CRC of the file.
  static_assert(kPumpEvery % ImageSource::kMeasurePiece == 0,
                "pieces end on every pump's boundary");
  if (job.sha256)
    image->pin(*job.sha256);
  checksum = ~Reading(job.facts, [this] {
    return image->measure([this](int64_t done) {
      if (done % kPumpEvery == 0)
        PumpAndCheck();
    });
  });
  job.facts.sentCrc32 = image->recordCrc32();
  job.facts.sha256 = QString::fromLatin1(image->sha256().toHex());
  host.writeLog(1, QStringLiteral("CRC32: %1").arg(checksum), true);
  readAhead.clear();
  readAheadUsed = 0;
}

QByteArrayView HttpUpload::NextBlock(int maxBytes) {
  if (readAheadUsed == readAhead.size()) {
    readAhead = Reading(job.facts, [this] { return image->nextBlock(kReadAhead); });
    readAheadUsed = 0;
  }
  const QByteArrayView block = QByteArrayView(readAhead).sliced(
      readAheadUsed, std::min<qsizetype>(maxBytes, readAhead.size() - readAheadUsed));
  readAheadUsed += block.size();
  return block;
}

// ComputeChecksum has to run first, since checksum is 0 until then.
QList<QByteArray> HttpUpload::RequestHead() const {
  return {"PUT /FLASH HTTP/1.1\r\n",
          "Content-Length: " + QByteArray::number(qint64(image->size())) + "\r\n",
          "Content-Type: application/x-flash-image\r\n",
          "X-Content-CRC: " + QByteArray::number(checksum) + "\r\n", "\n"};
}

bool HttpUpload::AddResponse(const QByteArray &piece) {
  responseText += piece;
  // Searching all the collected text finds an end that was split between two pieces. It is tested
  // before the limit, so a complete head is accepted whatever its size.
  if (responseText.contains("\r\n\r\n"))
    return true;
  if (responseText.size() > kMaxResponseHead)
    WrongResponse(Readable(responseText));
  return false;
}

void HttpUpload::CheckResponse() const {
  if (!responseText.contains("200 OK"))
    WrongResponse(Readable(responseText));
}

void HttpUpload::WrongResponse(const QString &text) const {
  host.writeLog(1, QStringLiteral("Wrong response: ") + text, true);
  Fail(FailureKind::BoxError, QStringLiteral("Got wrong response from box: ") + text);
}

void HttpUpload::Fail(FailureKind kind, const QString &text) const {
  job.facts.fail(kind);
  throw EFlashError(text);
}

void HttpUpload::BeginUpload(bool logLineDirectly) {
  savedLogLevel = job.line.logLevel();
  // No diagnostics while the data goes out.
  job.line.logLevel() = 0;
  host.setProgressRange(0, int(image->size()));
  host.setProgress(0);
  const QString uploading = Text(Msg::UploadingFile);
  host.setStatus(uploading);
  if (logLineDirectly)
    host.addLogLine(CurrentLongTime() + QLatin1Char(' ') + uploading);
  else
    LogLine(host, uploading);
  host.repaint();
  job.facts.enter(JobStep::Upload);
  speed.start();
}

void HttpUpload::BlockSent(int length) {
  // The job's facts count it, as every flash does: the record tells what went over the line.
  job.facts.bytesSent += length;
  host.setProgress(int(job.facts.bytesSent));
  if (const std::optional<QString> text = speed.update(job.facts.bytesSent, image->size()))
    host.setPanel(2, *text);
}

int64_t HttpUpload::BytesSent() const {
  return job.facts.bytesSent;
}

void HttpUpload::EndUpload() {
  host.setPanel(2, QString());
  image->close();
  job.line.logLevel() = *savedLogLevel;
  responseText.clear();
  currentLine.clear();
  lastLine.clear();
  host.setProgress(0);
  host.setProgressRange(0, job.profile.FlashProgressMax);
  const QString flashing = Text(Msg::BoxFlashingFromMemory);
  LogLine(host, flashing);
  host.setStatus(flashing);
  // The whole image is with the box, which now writes its flash and reports: a stop waits for
  // the report's end.
  job.facts.holds = BoxHolds::PartlyWritten;
  boxWrites.emplace(job.facts, JobStep::BoxWrites);
}

void HttpUpload::ReportEnded() {
  boxWrites.reset();
}

bool HttpUpload::Evaluate(const QByteArray &bytes) {
  for (const char c : bytes) {
    if (c != '\n') {
      currentLine += c;
      if (currentLine.size() > kMaxReportLine)
        Fail(FailureKind::BoxError, FlashingFailed(Readable(currentLine)));
      continue;
    }
    lastLine = std::exchange(currentLine, QByteArray());
    if (EvaluateLine(lastLine))
      return true;
  }
  return false;
}

bool HttpUpload::EvaluateLine(const QByteArray &line) {
  const QString text = QString::fromLatin1(line);
  if (line.contains("--- 009 progress:")) {
    UpdateProgress(line);
  } else if (line.contains("***")) {
    host.writeLog(1, QStringLiteral("Action: ") + text, true);
    if (line.contains("*** 999")) {
      SucceedSequence();
      return true;
    }
  } else if (line.contains("+++")) {
    LogLine(host, QStringLiteral("Log: ") + text);
  } else if (line.contains("!!!")) {
    host.writeLog(1, QStringLiteral("ERROR: ") + text, true);
    Fail(FailureKind::BoxError, FlashingFailed(Readable(line)));
  }
  return false;
}

// "--- 009 progress: 00180000" or "--- 009 progress: 00180000 / 01000000". The total becomes
// the bar's maximum only while that is still the model's own.
void HttpUpload::UpdateProgress(const QByteArray &line) {
  // The text "--- 009 progress: " is 18 characters long, so rest starts at the value. In "00180000
  // / 01000000" the separator is at 8, the total is read from 11 as 16777216, and the position is
  // 1572864.
  const QByteArray rest = line.mid(kProgressField, kProgressRest);
  const qsizetype separator = rest.indexOf(" / ");
  if (separator >= 0 && job.line.shown().progressMax == job.profile.FlashProgressMax)
    if (const std::optional<int> total = Hex(rest.mid(separator + 3, 8)))
      host.setProgressRange(0, *total);
  if (const std::optional<int> position = Hex(separator >= 0 ? rest.left(separator) : rest))
    host.setProgress(*position);
}

void HttpUpload::SucceedSequence() {
  host.writeLog(1, QStringLiteral("ALL FINE!"), true);
  job.facts.checks << JobCheck::BoxCheckedUpload;
  job.facts.holds = BoxHolds::Written;
  boxWrites.reset();
  host.setProgress(job.line.shown().progressMax);
  const QString succeeded = Text(Msg::CopySucceeded);
  LogLine(host, succeeded);
  host.setStatus(succeeded);
  host.repaint();
  host.message(Text(Msg::FlashSucceeded), MessageKind::Information);
}

void HttpUpload::ReportFailure(const QString &text) {
  host.setProgress(0);
  StatusAndLog(host, text);
  host.message(text, MessageKind::Error);
}

void HttpUpload::StopAfterDisconnect() const {
  // A port that went away is no abort by the user.
  if (const QString gone = StepFailure(job, QString()); !gone.isEmpty())
    throw EFlashError(gone);
  throw EAbortError(Text(Msg::AbortedByUser));
}

void HttpUpload::ReportAbort() {
  host.message(Text(Msg::AbortedByUser), MessageKind::Error);
}

void HttpUpload::CleanUp() {
  // A cancelled dialog leaves no image, and a run that ended before BeginUpload has no saved log
  // level, so both are tested.
  if (image)
    image->close();
  if (savedLogLevel)
    job.line.logLevel() = *savedLogLevel;
}

} // namespace kelvaup::http
