// The piece both HTTP uploads share: image choice and checksum, the request head, the response
// head and the box's report evaluated line by line.

#include "http/HttpUpload.h"
#include "tests/unit/http/HttpFixture.h"

#include "core/Errors.h"

#include <optional>

using namespace kelvaup::core;
using namespace kelvaup::http;

namespace {

// Drives HttpUpload directly, with no box and no connection: the tests hand it response and report
// bytes themselves and look at what it returns, throws and leaves in the host.
class HttpUploadTest : public HttpTest {
protected:
  // Chooses an image of these bytes and runs the checksum pass over it.
  void Checksummed(HttpUpload &run, const QByteArray &bytes) {
    ChooseImage(bytes);
    // A failed ASSERT leaves this helper alone, not the test that called it; it keeps the checksum
    // from running on an image that was not opened.
    ASSERT_TRUE(run.OpenImage(false));
    run.ComputeChecksum();
  }

  // Turns the exception of a step into its message, so a test can compare texts. Exceptions that
  // are not an EFlashError pass through and fail the test.
  QString FailureOf(const std::function<void()> &step) {
    try {
      step();
    } catch (const EFlashError &e) {
      return e.message;
    }
    // A marker rather than an empty string, so that a failure with an empty message would still be
    // told apart from none.
    return QStringLiteral("(no failure)");
  }

  HttpUpload upload{job};
};

TEST_F(HttpUploadTest, RequestHeadCarriesSizeAndChecksumInDecimal) {
  const struct {
    QByteArray image;
    QByteArray length, crc;
  } cases[] = {
      {QByteArray(), "0", "0"},         // an empty file gives 0 after both headers
      {"123456789", "9", "4236843288"}, // the CRC-32/BZIP2 check value 0xFC891918, unsigned
      {Pattern(3000), "3000", QByteArray::number(Bzip2Crc(Pattern(3000)))},       // several blocks
      {Pattern(150001), "150001", QByteArray::number(Bzip2Crc(Pattern(150001)))}, // pieces read
  };
  for (const auto &c : cases) {
    // A new upload for each image, so neither file position nor checksum carries over from the
    // case before.
    HttpUpload fresh(job);
    Checksummed(fresh, c.image);
    // The closing piece is a bare "\n" after a line ending in "\r\n". The head therefore ends in
    // "\r\n\n", which is the sequence ScriptedBox looks for to find the start of the body.
    EXPECT_EQ(fresh.RequestHead(),
              QList<QByteArray>({"PUT /FLASH HTTP/1.1\r\n", "Content-Length: " + c.length + "\r\n",
                                 "Content-Type: application/x-flash-image\r\n",
                                 "X-Content-CRC: " + c.crc + "\r\n", "\n"}));
    EXPECT_TRUE(host.logged("CRC32: " + QString::fromLatin1(c.crc), 1));
  }
}

// Across the pieces the image is read in: whole blocks of the jobs' sizes but the last.
TEST_F(HttpUploadTest, ImageIsReadAgainFromItsStartAfterTheChecksumInWholeBlocks) {
  // The extra 2500 bytes are a multiple of neither block size: both 4 * 512 and 2 * 1024 leave 452
  // over. The image also spans more than two read-aheads, so blocks have to continue across the
  // refills.
  const QByteArray image = Pattern(2 * HttpUpload::kReadAhead + 2500);
  for (const int blockSize : {512, 1024}) {
    HttpUpload fresh(job);
    Checksummed(fresh, image);
    QByteArray sent;
    // An empty block marks the end of the image. The view does not own its bytes, so they are
    // appended to sent before the next call to NextBlock.
    for (QByteArrayView block = fresh.NextBlock(blockSize); !block.isEmpty();
         block = fresh.NextBlock(blockSize)) {
      // A short block is accepted if it completes the image; one at the end of a read-ahead piece
      // would fail here.
      EXPECT_TRUE(block.size() == blockSize || sent.size() + block.size() == image.size())
          << "short block at " << sent.size();
      sent += block;
    }
    EXPECT_EQ(sent, image) << "blocks of " << blockSize;
  }
}

TEST_F(HttpUploadTest, ImageOfExactlyFlashSizeIsTakenOneByteMoreIsNot) {
  box.profile.FlashSize = 100;
  ChooseImage(QByteArray(100, 'x'));
  EXPECT_TRUE(upload.OpenImage(false));
  ChooseImage(QByteArray(101, 'x'));
  EXPECT_EQ(FailureOf([&] { upload.OpenImage(false); }), "file to big!");
  job.file = dir.filePath("missing.img");
  // The system's own words for a missing file follow, on Linux C library's.
  const QString missing = FailureOf([&] { upload.OpenImage(false); });
  EXPECT_TRUE(
      missing.startsWith("ERROR opening File 2\r\nfile " + dir.filePath("missing.img") + ": "))
      << missing.toStdString();
#ifndef _WIN32
  EXPECT_TRUE(missing.endsWith(": No such file or directory")) << missing.toStdString();
#endif
  job.file = std::nullopt; // the dialog was cancelled
  EXPECT_FALSE(upload.OpenImage(false));
}

TEST_F(HttpUploadTest, DisconnectDuringTheChecksumAbortsAndShutdownEndsSilently) {
  ChooseImage(Pattern((5 << 20) / 2)); // the checksum pass pumps before each of its three MiB
  ASSERT_TRUE(upload.OpenImage(false));
  // The host stays connected while the pump count is below 3, so the disconnect falls inside the
  // pass and not before its first piece.
  host.onDoEvents = [&] { host.isConnected = host.doEventsCalls < 3; };
  EXPECT_THROW(upload.ComputeChecksum(), EAbortError);

  // Connected again, so that the shutdown flag alone can be what ends the second pass. The two
  // exception types keep the cases apart: a disconnect is an abort, a shutdown ends without a
  // word.
  host.isConnected = true;
  host.onDoEvents = [&] { host.isShuttingDown = true; };
  EXPECT_THROW(upload.ComputeChecksum(), SilentAbort);
}

TEST_F(HttpUploadTest, ResponseHeadIsCollectedInPiecesAndNeedsItsOk) {
  EXPECT_FALSE(upload.AddResponse("HTTP/1.1 200"));
  // This piece stops one byte short of the blank line. The lone "\n" that follows completes it, so
  // the end must be looked for across the collected pieces and not within each one.
  EXPECT_FALSE(upload.AddResponse(" OK\r\nContent-Type: text/plain\r\n\r"));
  EXPECT_TRUE(upload.AddResponse("\n"));
  EXPECT_NO_THROW(upload.CheckResponse());

  HttpUpload refused(job);
  const QByteArray head = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\n";
  // True means that the head is complete, not that it is good; the status is judged by
  // CheckResponse.
  EXPECT_TRUE(refused.AddResponse(head));
  EXPECT_EQ(FailureOf([&] { refused.CheckResponse(); }),
            "Got wrong response from box: " + QString::fromLatin1(head));
  EXPECT_TRUE(host.logged("Wrong response: " + QString::fromLatin1(head), 1));
}

TEST_F(HttpUploadTest, LongResponseHeadOrReportLineEndsTheJobWithAShortText) {
  const QByteArray noise(HttpUpload::kMaxResponseHead, 'h');
  // Exactly the limit without a blank line is still waited on; the next byte is one too many and
  // throws.
  EXPECT_FALSE(upload.AddResponse(noise));
  const QString head = FailureOf([&] { upload.AddResponse("h"); });
  EXPECT_TRUE(head.startsWith("Got wrong response from box: hhh"));
  EXPECT_LT(head.size(), 400);

  // A complete head that is long and refuses is shown as short.
  HttpUpload refused(job);
  // The blank line comes in the same call, so the head counts as complete and the refusal is left
  // to CheckResponse.
  EXPECT_TRUE(refused.AddResponse("HTTP/1.1 500 " + QByteArray(60000, 'e') + "\r\n\r\n"));
  const QString refusal = FailureOf([&] { refused.CheckResponse(); });
  EXPECT_TRUE(refusal.startsWith("Got wrong response from box: HTTP/1.1 500 eee"));
  EXPECT_LT(refusal.size(), 400);
  // So are a long failure line and the last line a job names when the box goes quiet.
  HttpUpload failing(job);
  const QString failure =
      FailureOf([&] { failing.Evaluate("!!! " + QByteArray(3000, 'f') + "\n"); });
  EXPECT_TRUE(failure.startsWith("Flashing failed (!!! fff"));
  EXPECT_LT(failure.size(), 400);
  EXPECT_LT(failing.LastLine().size(), 300);

  const QByteArray line(HttpUpload::kMaxReportLine, 'l');
  // The report has a buffer of its own: the noise given to AddResponse above does not show up in
  // this line, whose message starts with "lll".
  EXPECT_FALSE(upload.Evaluate(line)); // as long as that is still a line
  const QString report = FailureOf([&] { upload.Evaluate("l"); });
  EXPECT_TRUE(report.startsWith("Flashing failed (lll"));
  EXPECT_LT(report.size(), 400);
}

TEST_F(HttpUploadTest, ProgressLinesMoveTheBar) {
  // Zero cannot stand for "not moved", since a progress of 00000000 legitimately sets it.
  constexpr int kUnmoved = -1;
  // The box reports in hexadecimal: 000a0000 is 0xA0000, or 655360, and a total of 02000000 is
  // 33554432. A total is taken while the maximum is still kProgressMax. Position and total are
  // read separately, so a bad total does not stop the position from moving.
  const struct {
    int maxBefore;
    QByteArray line;
    int position, max;
  } cases[] = {
      {kProgressMax, "--- 009 progress: 000a0000", 655360, kProgressMax},
      {kProgressMax, "--- 009 progress: 00000000 / 02000000", 0, 33554432},
      {kProgressMax, "--- 009 progress: 00180000 / 01000000", 1572864, 16777216},
      // Once the box set the maximum, another total moves only the position.
      {16777216, "--- 009 progress: 00080000 / 02000000", 0x80000, 16777216},
      {kProgressMax, "--- 009 progress: 00000000", 0, kProgressMax},
      {kProgressMax, "--- 009 progress: 00010000\r", 0x10000, kProgressMax},
      // What is not hexadecimal is not read.
      {kProgressMax, "--- 009 progress: 00zz0000", kUnmoved, kProgressMax},
      {kProgressMax, "--- 009 progress: 00010000 / 0200zz00", 0x10000, kProgressMax},
      {kProgressMax, "--- 009 progress: ", kUnmoved, kProgressMax},
  };
  for (const auto &c : cases) {
    host.setProgressRange(0, c.maxBefore);
    // Set after the range, so that nothing the range call does to the position can hide a bar that
    // did not move.
    host.progressPosition = kUnmoved;
    EXPECT_FALSE(upload.Evaluate(c.line + "\n"));
    EXPECT_EQ(host.progressPosition, c.position) << c.line.constData();
    EXPECT_EQ(host.progressMaxValue, c.max) << c.line.constData();
  }
  EXPECT_TRUE(host.log.empty()); // progress lines are not logged
}

TEST_F(HttpUploadTest, ReportLinesAreTestedForTheirMarkersInOrder) {
  // The rows with several markers fix the order: "*** 002 +++ !!!" is an action and does not fail,
  // and a progress line is not an error even with "!!!" in it. Testing for "!!!" first would end a
  // job that is going well.
  const struct {
    QByteArray line;
    std::optional<QString> logged; // at its level, without the time in front
    int level;
    bool fails;
  } cases[] = {
      {"*** 001 erasing flash", "Action: *** 001 erasing flash", 1, false},
      {"+++ verify ok", " Log: +++ verify ok", 0, false},
      {"!!! flash write error", "ERROR: !!! flash write error", 1, true},
      {"*** 002 +++ !!!", "Action: *** 002 +++ !!!", 1, false},
      {"--- 009 progress: 00000010 !!!", std::nullopt, 0, false},
      {"just talking", std::nullopt, 0, false},
  };
  for (const auto &c : cases) {
    host.log.clear();
    // The same upload serves all rows, so it has to go on evaluating lines after the one that
    // threw.
    const QString failure = FailureOf([&] { upload.Evaluate(c.line + "\n"); });
    EXPECT_EQ(failure != "(no failure)", c.fails) << c.line.constData();
    if (c.fails) {
      EXPECT_EQ(failure, "Flashing failed (" + QString::fromLatin1(c.line) +
                             "), box will be unusable now!!");
    }
    if (!c.logged) {
      EXPECT_TRUE(host.log.empty()) << c.line.constData();
      continue;
    }
    // An ASSERT, because the checks below index the first entry.
    ASSERT_EQ(host.log.size(), 1u) << c.line.constData();
    EXPECT_EQ(host.log[0].level, c.level);
    EXPECT_TRUE(host.log[0].text.endsWith(*c.logged)) << host.log[0].text.toStdString();
  }
}

TEST_F(HttpUploadTest, SuccessLineEndsTheReportAndOnlyWholeLinesCount) {
  host.setProgressRange(0, 5000);
  EXPECT_FALSE(upload.Evaluate("*** 001 era"));
  // This piece finishes one line and begins another. LastLine stays at "*** 001 erasing", since
  // "*** 9" has no line end yet.
  EXPECT_FALSE(upload.Evaluate("sing\n*** 9"));
  EXPECT_EQ(upload.LastLine(), "*** 001 erasing");
  // "*** 9" and "99 done" join to the success line, and evaluation stops there. Had the "!!!" line
  // behind it been read, this call would have thrown.
  EXPECT_TRUE(upload.Evaluate("99 done\n!!! never read\n"));
  EXPECT_EQ(upload.LastLine(), "*** 999 done");
  EXPECT_TRUE(host.logged("ALL FINE!", 1));
  // Success fills the bar to whatever maximum is set, here the 5000 from above.
  EXPECT_EQ(host.progressPosition, 5000);
  EXPECT_EQ(host.statusText, "OK, flash-copy succeeded");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Box was flashed successfully");
  EXPECT_EQ(host.messages[0].kind, MessageKind::Information);
}

} // namespace
