/*
 * Carries one upload from raw chunks to a timed report, moving phase_ from Head through Body to
 * Report and Finished. feed() hands each chunk to the head or body parser, so a chunk may end
 * anywhere. startUpload() settles the status and answers before the body arrives; takeBody() then
 * checksums and stores bytes until the announced length is reached. bodyComplete() decides the
 * outcome and builds the complete report in advance, and reportNext() sends it one line per timer
 * tick. A refusal goes straight to finish(), which deletes a part file still held and calls
 * end_().
 */
#include "sim/HttpSession.h"

#include "sim/BoxCrc.h"
#include "sim/Trace.h"

#include <QJsonObject>

#include <algorithm>

namespace {

constexpr qsizetype kMaxHead = 16384;
constexpr int kEraseLines = 4;
constexpr int kWriteLines = 8;

const char *reasonFor(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 413:
    return "Payload Too Large";
  case 500:
    return "Internal Server Error";
  default:
    return "Error";
  }
}

// A header value that must be a plain decimal number; -1 when it is not.
qint64 decimalHeader(const QList<QByteArray> &headers, const QByteArray &name) {
  // The first header with this name decides; later duplicates are not looked at. Lines without a
  // colon, such as a usual request line, are skipped.
  for (const QByteArray &line : headers) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().toLower() != name.toLower())
      continue;
    const QByteArray value = line.mid(colon + 1).trimmed();
    // Ten digits are enough for 4294967295, the largest 32-bit CRC, and cannot overflow qint64. A
    // value such as 9999999999 still gets through, so the caller checks the range itself.
    if (value.isEmpty() || value.size() > 10 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return -1;
    return value.toLongLong();
  }
  return -1;
}

QString progressLine(qint64 position, qint64 total) {
  return QStringLiteral("--- 009 progress: %1 / %2\n")
      .arg(position, 8, 16, QChar('0'))
      .arg(total, 8, 16, QChar('0'));
}

} // namespace

HttpSession::HttpSession(EventLoop &loop, const SimOptions &options, SimState &state,
                         QString transport, Writer write, Ender end)
    : loop_(loop), options_(options), state_(state), transport_(std::move(transport)),
      write_(std::move(write)), end_(std::move(end)) {}

HttpSession::~HttpSession() {
  // The pending callback captures this, so it must not outlive the session.
  loop_.cancel(timer_);
  dropImage();
}

void HttpSession::dropImage() {
  if (image_)
    image_->remove();
  image_.reset();
}

void HttpSession::record(const QString &key, const QJsonValue &value) {
  state_.set({"http", "last", key}, value);
}

void HttpSession::feed(const QByteArray &bytes) {
  if (phase_ == Phase::Head) {
    head_.append(bytes);
    takeHead();
  } else if (phase_ == Phase::Body) {
    takeBody(bytes);
  } else if (!bytes.isEmpty()) {
    // Once the body is complete, further bytes are only counted; a second request on the same
    // session is not parsed.
    state_.add({"http", "ignored_bytes"}, bytes.size());
  }
}

void HttpSession::takeHead() {
  // Request line, header lines, an empty line; CR before LF is optional.
  QList<QByteArray> lines;
  // Each call scans head_ from its start, because an incomplete head stays buffered there until
  // its empty line arrives.
  for (qsizetype pos = 0;;) {
    const qsizetype lf = head_.indexOf('\n', pos);
    if (lf < 0)
      break;
    QByteArray line = head_.mid(pos, lf - pos);
    if (line.endsWith('\r'))
      line.chop(1);
    pos = lf + 1;
    if (!line.isEmpty()) {
      lines.append(line);
      continue;
    }
    if (lines.isEmpty())
      continue; // blank lines before a request
    // The chunk that ends the head may already hold the start of the body. It is copied before
    // head_ is cleared, and passed on only if startUpload() left the session waiting for a body.
    const QByteArray rest = head_.mid(pos);
    head_.clear();
    startUpload(lines);
    if (phase_ == Phase::Body)
      takeBody(rest);
    return;
  }
  // Reached only while the empty line is still missing. Exactly 16384 buffered bytes keep waiting;
  // one more ends the session with 400.
  if (head_.size() > kMaxHead) {
    state_.addError(QStringLiteral("HTTP request head over %1 bytes").arg(kMaxHead));
    reply(400);
    finish();
  }
}

void HttpSession::reply(int status) {
  write_(QStringLiteral("HTTP/1.1 %1 %2\r\nContent-Type: text/plain\r\n\r\n")
             .arg(status)
             .arg(reasonFor(status))
             .toLatin1());
}

void HttpSession::startUpload(const QList<QByteArray> &lines) {
  // value() yields an empty array for a missing word, so a bare "PUT" has an empty path and gets
  // 404, while "GET /FLASH" gets 405.
  const QList<QByteArray> request = lines.first().split(' ');
  const QByteArray method = request.value(0);
  const QByteArray path = request.value(1);
  state_.add({"http", "requests"});
  state_.set({"http", "last_request_line"}, QString::fromLatin1(lines.first()));
  Trace("http " + transport_ + ": " + QString::fromLatin1(lines.first()));
  if (path == "/FAKE") { // the serial upload's opening request, only to be answered
    state_.add({"http", "fake_requests"});
    reply(404);
    finish();
    return;
  }
  if (method != "PUT" || path != "/FLASH") {
    reply(method == "PUT" ? 404 : 405);
    finish();
    return;
  }
  const qint64 length = decimalHeader(lines, "Content-Length");
  const qint64 crc = decimalHeader(lines, "X-Content-CRC");
  // Replaces the whole object, so no result of an earlier upload remains. The null CRC fields mean
  // not computed yet, and stay null when the upload is refused.
  state_.set({"http", "last"}, QJsonObject{{"transport", transport_},
                                           {"content_length", length},
                                           {"crc_header", crc},
                                           {"received", 0},
                                           {"crc_computed", QJsonValue()},
                                           {"crc_ok", QJsonValue()},
                                           {"written", false}});
  int status = 200;
  if (length < 0 || crc < 0 || crc > 0xFFFFFFFFLL)
    status = 400;
  else if (length > options_.model->httpLimit)
    status = 413;
  if (status != 200) {
    state_.addError(QStringLiteral("HTTP upload refused with %1").arg(status));
  } else if (options_.faults.httpStatus != 200) {
    // The injected status applies only to an upload that would otherwise be accepted, so real
    // refusals keep their own code and are not counted as faults.
    status = options_.faults.httpStatus;
    state_.countFault("http_status");
  }
  if (status != 200) {
    state_.save();
    reply(status);
    finish();
    return;
  }
  length_ = length;
  headerCrc_ = static_cast<uint32_t>(crc);
  // With the state disabled, or when the file cannot be opened, image_ stays null and the upload
  // continues with its checksum alone.
  if (state_.enabled()) {
    image_ = std::make_unique<QFile>(state_.filePath("upload.part"));
    if (!image_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      state_.addError("cannot store the upload: " + image_->errorString());
      image_.reset();
    }
  }
  reply(200);
  phase_ = Phase::Body;
  // takeBody() ignores empty chunks, so an empty upload has to be completed here.
  if (length_ == 0)
    bodyComplete();
}

void HttpSession::takeBody(const QByteArray &bytes) {
  if (bytes.isEmpty())
    return;
  // Bytes past the announced length stay out of the checksum and the file. With length 1000, 900
  // received and a chunk of 150, take is 100 and 50 are counted as ignored.
  const qint64 take = std::min<qint64>(length_ - received_, bytes.size());
  crc_ =
      UpdateCrc32MsbFirst(crc_, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(take));
  if (image_ && image_->write(bytes.constData(), take) != take) {
    state_.addError("cannot store the upload: " + image_->errorString());
    dropImage();
  }
  received_ += take;
  if (take < bytes.size())
    state_.add({"http", "ignored_bytes"}, bytes.size() - take);
  if (received_ == length_)
    bodyComplete();
}

void HttpSession::bodyComplete() {
  phase_ = Phase::Report;
  if (image_)
    image_->close();
  // crc_ is the running register, started at all ones and carried across chunks; the final
  // inversion turns it into the value the header announces.
  const uint32_t crc = ~crc_;
  const bool crcOk = crc == headerCrc_;
  record("received", received_);
  record("crc_computed", qint64(crc));
  record("crc_ok", crcOk);

  report_ << QStringLiteral("+++ received %1 bytes, CRC32 %2\n").arg(received_).arg(crc);
  if (!crcOk) {
    report_ << QStringLiteral("!!! checksum mismatch (header %1, image %2), nothing written\n")
                   .arg(headerCrc_)
                   .arg(crc);
  } else if (length_ == 0) {
    report_ << QStringLiteral("!!! empty image, nothing written\n");
  } else {
    report_ << QStringLiteral("*** 001 erasing flash\n");
    // Starts at 0 and so gives five lines, while the write loop starts at 1 and gives eight. For
    // 0x80000 bytes the erase positions go up by 0x20000 and the write positions by 0x10000.
    for (int i = 0; i <= kEraseLines; ++i)
      report_ << progressLine(length_ * i / kEraseLines, length_);
    report_ << QStringLiteral("*** 002 writing flash\n");
    for (int i = 1; i <= kWriteLines; ++i) {
      report_ << progressLine(length_ * i / kWriteLines, length_);
      // Strikes after the fourth of eight positions, at half the length. The "!!!" line is then
      // the last one, which keeps the success lines and the commit out.
      if (options_.faults.httpErrorLine && i == kWriteLines / 2) {
        state_.countFault("http_error_line");
        report_ << QStringLiteral("!!! flash write error at 0x%1\n")
                       .arg(length_ * i / kWriteLines, 8, 16, QChar('0'));
        break;
      }
    }
    if (!report_.last().startsWith("!!!")) {
      report_ << QStringLiteral("+++ verify ok\n");
      report_ << QStringLiteral("*** 999 flash update successful\n");
      commitBeforeLine_ = true;
    }
    if (options_.faults.httpEarlyClose) {
      state_.countFault("http_early_close");
      // A full report has 18 lines, so the first 9 remain, up to the first write position. The
      // success line is cut off, so the commit flag is cleared with it.
      report_ = report_.mid(0, report_.size() / 2);
      commitBeforeLine_ = false;
    }
  }
  state_.save();
  reportNext();
}

void HttpSession::reportNext() {
  if (reportAt_ == report_.size()) {
    finish();
    return;
  }
  // The next line is scheduled only after the previous one was written, so a single timer_ is
  // enough and the order holds.
  timer_ = loop_.after(options_.faults.slowMs, [this] {
    const QString line = report_.at(reportAt_++);
    if (commitBeforeLine_ && line.startsWith("*** 999")) {
      // The image is in flash before the box says so.
      if (image_ && MoveInPlace(image_->fileName(), state_.filePath("flash.bin")))
        image_.reset();
      record("written", true);
      state_.save();
    }
    write_(line.toLatin1());
    reportNext();
  });
}

// The owner must not destroy the session inside end_(): takeHead() still reads phase_ after a
// refusal has come through here.
void HttpSession::finish() {
  phase_ = Phase::Finished;
  dropImage();
  end_();
}

void HttpSession::abandon() {
  // Once the whole image is in, the box writes it whether or not anyone still listens.
  if (phase_ == Phase::Finished || phase_ == Phase::Report)
    return;
  loop_.cancel(timer_);
  // Ends without calling end_(), unlike finish().
  phase_ = Phase::Finished;
  dropImage();
  state_.addError("HTTP upload abandoned by the peer on " + transport_);
  state_.save();
}
