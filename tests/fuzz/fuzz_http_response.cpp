// What the box answers an HTTP upload: the response head, then the report lines of its
// flashing, both as the TCP and the serial upload hand them over in pieces.
//
// Input: one byte for the piece size (1-256), then everything the box sends.
#include "tests/fuzz/FuzzTarget.h"

#include "core/Errors.h"
#include "core/JobContext.h"
#include "http/HttpUpload.h"
#include "link/context.h"
#include "tests/support/RecordingHost.h"

using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::http;

namespace {

// Texts the user is shown (status, log line, message box) stay readable however much the box
// sent: the box's own text in them is cut.
constexpr qsizetype kMaxShownText = 1024;

constexpr int kProgressMax = 0x10000000;

// Feeds the head piece by piece; true when it was complete and said "200 OK".
bool ReadHead(HttpUpload &upload, FuzzInput &input, qsizetype piece) {
  QByteArray sent;
  try {
    for (;;) {
      const QByteArray bytes = input.take(piece).toByteArray();
      if (bytes.isEmpty())
        return false;
      sent += bytes;
      const bool complete = upload.AddResponse(bytes);
      FUZZ_CHECK(complete == sent.contains("\r\n\r\n"));
      if (complete)
        break;
      FUZZ_CHECK(sent.size() <= HttpUpload::kMaxResponseHead);
    }
    upload.CheckResponse();
    FUZZ_CHECK(sent.contains("200 OK"));
    return true;
  } catch (const EFlashError &e) {
    FUZZ_CHECK(e.message.size() <= kMaxShownText);
    return false;
  }
}

void FollowReport(HttpUpload &upload, RecordingHost &host, FuzzInput &input, qsizetype piece) {
  upload.SetLastLine("unknown");
  QByteArray report;
  try {
    while (!input.empty()) {
      const QByteArray bytes = input.take(piece).toByteArray();
      report += bytes;
      if (upload.Evaluate(bytes)) {
        FUZZ_CHECK(report.contains("*** 999"));
        FUZZ_CHECK(host.progressPosition == host.progressMaxValue);
        return;
      }
      FUZZ_CHECK(host.progressPosition >= 0);
      FUZZ_CHECK(host.progressMaxValue >= 0);
    }
  } catch (const EFlashError &e) {
    FUZZ_CHECK(e.message.size() <= kMaxShownText);
    const QString last = upload.LastLine();
    FUZZ_CHECK(last.contains(QLatin1String("!!!")) || e.message.contains(QLatin1String("...")));
  }
  FUZZ_CHECK(upload.LastLine().size() <= kMaxShownText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const qsizetype piece = input.byte() + 1;
  RecordingHost host;
  host.recordUpToLevel = 0;
  kv_context link;
  BoxProfile profile;
  profile.FlashProgressMax = kProgressMax;
  link.line = &host;
  const QString imageFilter;
  const JobContext job{host, link, host, profile, imageFilter};
  host.setProgressRange(0, kProgressMax);
  HttpUpload upload(job);
  if (ReadHead(upload, input, piece))
    FollowReport(upload, host, input, piece);
  for (const RecordingHost::Message &m : host.messages)
    FUZZ_CHECK(m.text.size() <= kMaxShownText);
  return 0;
}
