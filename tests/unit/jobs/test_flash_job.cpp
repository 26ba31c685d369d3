// The image flash against a scripted flash loader: the requests of each step with their
// arguments and time-outs, what the user is shown, and every failure the loader can cause.
#include "core/JobContext.h"
#include "tests/support/TestBox.h"
#include "tests/unit/jobs/JobTest.h"

#include "core/ModelProfile.h"
#include "jobs/FlashJob.h"

#include <QFile>

#include <utility>

using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::jobs;

namespace {

// Start of the flash as the requests address it; kRam is where the upload goes before the loader
// copies it.
constexpr uint32_t kFlash = 0x7F800000;
constexpr uint32_t kRam = 0x800000;
constexpr int kSize = 3000; // three blocks, the last one short

class FlashJob : public JobTest {};

QString Text(const char *text) {
  return QString::fromLatin1(text);
}

} // namespace

// Follows one complete run on the model set by the fixture: upload, check in RAM, lock bits,
// erase, copy, check in flash, and the erase of the rest that the user agreed to.
TEST_F(FlashJob, NorImageRunsEveryStepWithItsTimeOut) {
  const QString path = ImageFile(kSize);
  host.yesNoAnswers = {true};
  host.logDetail = 1;

  const JobResult result = doFlash(JobOn(host, ctx, boxState, path), true);

  EXPECT_EQ(result.status, JobStatus::Succeeded);
  EXPECT_EQ(ram, Image(path));
  // The 3000 bytes go out as 1024, 1024 and 952. The image area is 0x7C0000 long, so it ends at
  // 0x7FFC0000, the first of the two addresses sent with lock mode 1. The trailing erase starts
  // 0x20000 into the flash and covers 0x7C0000 - 0x20000 = 0x7A0000 bytes, which stops right at
  // that address.
  const std::vector<Request> expected = {
      {OpWriteMemory, kRam, 1024, 0, 1},
      {OpWriteMemory, kRam + 1024, 1024, 0, 1},
      {OpWriteMemory, kRam + 2048, kSize - 2048, 0, 1},
      {OpCalcCrc32, kRam, kSize, 0, 9},
      {OpSetLockBits, 0, kFlash, 1, 2},
      {OpSetLockBits, 1, 0x7FFC0000, 1, 2},
      {OpSetLockBits, 1, 0x7FFE0000, 1, 2},
      {OpEraseFlash, kFlash, kSize, 0, 3},
      {OpCopyToFlash, kFlash, kRam, kSize, 9},
      {OpCalcCrc32, kFlash, kSize, 0, 9},
      // No magic: the trailing erase starts at the second sector boundary after the image.
      {OpEraseFlash, 0x7F820000, 0x7A0000, 0, 3},
  };
  // An ASSERT, because the loop below indexes both lists by the length of one.
  ASSERT_EQ(requests.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Request &got = requests[i], &want = expected[i];
    EXPECT_EQ(got.opcode, want.opcode) << i;
    EXPECT_EQ(std::tie(got.a, got.b, got.timeout), std::tie(want.a, want.b, want.timeout)) << i;
    // Only these two requests have a third field. For a memory write, c holds the first four bytes
    // of the block's data, which the comparison of ram with the file already covers.
    if (want.opcode == OpCopyToFlash || want.opcode == OpSetLockBits) {
      EXPECT_EQ(got.c, want.c) << i;
    }
  }

  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].text, Text("Perform a flash-erase during the process?"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, Text("Box was flashed successfully"));
  EXPECT_EQ(host.messages[0].kind, MessageKind::Information);
  const QStringList userLines = {Text("Uploading file to box..."),
                                 Text("calculating CRC32 on STB..."),
                                 Text("erasing flash..."),
                                 Text("box is flashing from its memory..."),
                                 Text("calculating CRC32 on STB's flash..."),
                                 Text("\"flash erase\"..."),
                                 Text("OK, flash-copy succeeded")};
  // The complete list in order, so an extra or missing line for the user fails as well.
  EXPECT_EQ(Texts(0), userLines);
  // The erase values are logged before and after the layout check.
  for (const auto &[line, times] : {std::pair{"imgSize 0xBB8", 1},
                                    {"Found Jffs2 magic at 0x0", 1},
                                    {"BoxInfo.KV_FLASHOSSIZE 0x7C0000", 1},
                                    {"EraseStart 0x20000", 2},
                                    {"EraseSize 0x7A0000", 2}})
    EXPECT_EQ(Texts(1).count(Text(line)), times) << line;
  EXPECT_EQ(host.statusText, Text("OK, flash-copy succeeded"));
  EXPECT_EQ(host.progressPosition, host.progressMaxValue);
  EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
  // The steps raise the time-out to 2, 3 or 9 seconds; the job must leave it at 1 again for
  // whatever uses the link next.
  EXPECT_EQ(ctx.timeout_s, 1);
  EXPECT_EQ(host.logDetail, 1);
  EXPECT_TRUE(host.panels[2].isEmpty());
}

// The question after the partition search decides the trailing erase: No leaves the rest of the
// flash untouched, and the job still ends with the image flashed and verified.
TEST_F(FlashJob, TrailingEraseOnlyWhenTheUserAnswersYes) {
  const QString path = ImageFile(kSize);
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    NextJob();
    host.yesNoAnswers = {yes};

    const JobContext job = JobOn(host, ctx, boxState, path);
    EXPECT_EQ(doFlash(job, true).status, JobStatus::Succeeded);

    EXPECT_EQ(host.questionIds, std::vector<Question>{Question::EraseRest});
    EXPECT_EQ(host.questions.at(0).kind, MessageKind::Confirmation);
    std::vector<uint32_t> erasedAt;
    for (const Request &r : requests)
      if (r.opcode == OpEraseFlash)
        erasedAt.push_back(r.a);
    const std::vector<uint32_t> erased =
        yes ? std::vector<uint32_t>{kFlash, 0x7F820000} : std::vector<uint32_t>{kFlash};
    EXPECT_EQ(erasedAt, erased) << "the image's own range is erased either way";
    EXPECT_EQ(requests.back().opcode, yes ? OpEraseFlash : OpCalcCrc32);
    EXPECT_EQ(Texts(0).contains(Text("\"flash erase\"...")), yes);
    EXPECT_EQ(job.facts.holds, BoxHolds::WrittenVerified);
    EXPECT_EQ(host.messages.at(0).text, Text("Box was flashed successfully"));
  }
}

// What the closing line says was checked, and what the flash then holds.
TEST_F(FlashJob, FactsNameTheChecksOfTheModel) {
  struct Case {
    const char *model;
    QList<JobCheck> checks;
    BoxHolds holds;
  };
  const Case cases[] = {
      {"KV41", {JobCheck::RamCrc, JobCheck::FlashCrc}, BoxHolds::WrittenVerified},
      {"KV42", {JobCheck::RamCrc, JobCheck::FlashNotReadBack}, BoxHolds::Written},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    UseModel(c.model);
    NextJob();
    host.yesNoAnswers = {true};
    const JobContext job = JobOn(host, ctx, boxState, ImageFile(kSize));
    ASSERT_EQ(doFlash(job, true).status, JobStatus::Succeeded);
    EXPECT_EQ(job.facts.checks, c.checks);
    EXPECT_EQ(job.facts.holds, c.holds);
    EXPECT_EQ(job.facts.bytes, kSize);
    EXPECT_FALSE(job.facts.uncut);
  }
}

TEST_F(FlashJob, Kv42RunsUploadRamCheckAndCopyOnly) {
  // This model gets no lock-bit, erase or flash-check request, and no question, even though the
  // image carries the magic at its start. The missing "imgSize" line shows that the values for the
  // erase are not logged either.
  UseModel("KV42");
  EXPECT_EQ(doFlash(JobOn(host, ctx, boxState, ImageFile(kSize, {0})), true).status,
            JobStatus::Succeeded);
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{OpWriteMemory, OpWriteMemory, OpWriteMemory,
                                             OpCalcCrc32, OpCopyToFlash}));
  EXPECT_EQ(requests.back().timeout, 9);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_FALSE(Texts(1).contains(Text("imgSize 0xBB8")));
}

TEST_F(FlashJob, EachFailingStepEndsWithItsMessageAndCode) {
  struct Case {
    const char *name;
    uint8_t opcode;
    int nth;
    std::optional<int32_t> answer;
    int code;
    const char *message;
    // The facts: the step that failed, the kind of failure, what the flash holds then.
    JobStep step;
    FailureKind kind;
    BoxHolds holds;
  };
  using S = JobStep;
  using K = FailureKind;
  using H = BoxHolds;
  const Case cases[] = {
      {"block refused", OpWriteMemory, 1, -1, -2,
       "ERROR [the box stopped answering], upload aborted!", S::Upload, K::NoAnswer,
       H::NothingWritten},
      {"no RAM CRC", OpCalcCrc32, 0, std::nullopt, -3, "ERROR while getting memCRC32 from box!!",
       S::RamCheck, K::NoAnswer, H::NothingWritten},
      {"RAM CRC differs", OpCalcCrc32, 0, 0x1234, -4,
       "ERROR, memCRC32 from box not equal local CRC32!!", S::RamCheck, K::CheckFailed,
       H::NothingWritten},
      {"protect refused", OpSetLockBits, 2, 0, -5, "ERROR resetting lock-bits!!", S::LockBits,
       K::BoxError, H::NothingWritten},
      {"pre-erase one byte short", OpEraseFlash, 0, kSize - 1, -6,
       "ERROR, flash-erase failed, box will be unusable now!!", S::Erase, K::BoxError,
       H::PartlyWritten},
      {"copy short", OpCopyToFlash, 0, kSize - 1, -7,
       "ERROR, flash-copy failed (RC=2999), box will be unusable now!!", S::Copy, K::BoxError,
       H::PartlyWritten},
      {"no flash CRC", OpCalcCrc32, 1, std::nullopt, -8,
       "ERROR while getting flashCRC32 from box!!", S::FlashCheck, K::NoAnswer, H::Written},
      {"flash CRC differs", OpCalcCrc32, 1, 0x1234, -9,
       "ERROR, CRC32 on flash from box not equal local CRC32!!", S::FlashCheck, K::CheckFailed,
       H::Written},
      {"trailing erase one byte short", OpEraseFlash, 1, 0x7A0000 - 1, -10,
       "ERROR, flash-erase failed, box will be unusable now!!", S::TrailingErase, K::BoxError,
       H::PartlyWritten},
  };
  const QString path = ImageFile(kSize);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextJob();
    answers = {{{c.opcode, c.nth}, c.answer}};
    host.yesNoAnswers = {true};

    const JobContext job = JobOn(host, ctx, boxState, path);
    const JobResult result = doFlash(job, true);

    EXPECT_EQ(result.status, JobStatus::Failed);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(job.facts.step, c.step);
    EXPECT_EQ(job.facts.failure, c.kind);
    EXPECT_EQ(job.facts.holds, c.holds);
    EXPECT_FALSE(job.facts.uncut);
    EXPECT_EQ(result.failure, Text(c.message));
    EXPECT_EQ(host.statusText, Text(c.message));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, Text(c.message));
    EXPECT_EQ(host.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(host.progressPosition, 0);
    // The lock-bit failure is the one that adds no log line.
    EXPECT_EQ(Texts(0).contains(Text(c.message)), c.code != -5);
    EXPECT_EQ(host.enableButtonsCalls.back(), true);
    EXPECT_EQ(ctx.timeout_s, 1);
    EXPECT_FALSE(host.isShuttingDown);
  }
}

TEST_F(FlashJob, EndsBeforeAnyRequestWhenNoImageCanBeUsed) {
  // A status set beforehand shows that cancelling leaves the old text in place.
  host.setStatus(Text("before"));
  EXPECT_EQ(doFlash(JobOn(host, ctx, boxState), true).status, JobStatus::Cancelled);
  EXPECT_TRUE(host.messages.empty()) << "cancelling the dialog is silent";
  EXPECT_EQ(host.statusText, Text("before"));

  NextJob();
  // Here a path is given but the file cannot be opened, so the result carries the system's error
  // number as a positive code; the job's own failures are negative.
  const JobResult missing =
      doFlash(JobOn(host, ctx, boxState, dir.filePath(QStringLiteral("missing.img"))), true);
  EXPECT_EQ(missing.code, 2);
  ASSERT_EQ(host.messages.size(), 1u);
  // 2 is a missing file's number on Linux and on Windows alike; the words are the system's.
  EXPECT_EQ(host.messages[0].text,
            Text("ERROR opening File 2\r\nfile %1: %2")
                .arg(dir.filePath(QStringLiteral("missing.img")), qt_error_string(2)))
      << "the system's error number, then the file and the system's words";

  NextJob();
  const int32_t flashSize = boxState.profile.FlashSize;
  // One byte over the area is the smallest size that must be refused; the next test takes exactly
  // the area.
  const JobResult tooBig = doFlash(JobOn(host, ctx, boxState, ImageFile(flashSize + 1)), true);
  EXPECT_EQ(tooBig.code, -1);
  EXPECT_EQ(host.statusText, Text("file to big!"));
  EXPECT_TRUE(Texts(0).contains(Text("file to big!")));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, Text("file to big!"));
  EXPECT_TRUE(host.progressPositions.empty()) << "the bar is left alone";

  // NextJob has emptied requests and host, so these two lines speak of the oversized file.
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
}

TEST_F(FlashJob, ImageOfTheWholeAreaIsAcceptedWithoutTrailingErase) {
  host.isConnected = false; // the upload then fails at its first block, which is enough here
  const JobResult result =
      doFlash(JobOn(host, ctx, boxState, ImageFile(boxState.profile.FlashSize)), true);
  // The same code as for a refused block: the image passed the size check and the job got as far
  // as the upload. There is no question because nothing is left behind an image that fills the
  // area.
  EXPECT_EQ(result.code, -2);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_TRUE(Texts(0).contains(Text("Found no valid jffs2 in image, flash-erase not supported")));
}

TEST_F(FlashJob, ImageWithItsPartitionElsewhereGetsNoQuestion) {
  host.isConnected = false;
  // The file is 0x620000 long so that both magics lie inside it. The log must name 0x400000, the
  // lower of the two.
  doFlash(JobOn(host, ctx, boxState, ImageFile(0x620000, {0x400000, 0x600000})), true);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_TRUE(Texts(1).contains(Text("Found Jffs2 magic at 0x400000")));
  EXPECT_TRUE(Texts(0).contains(Text("Found no valid jffs2 in image, flash-erase not supported")));
}

// A build writing the next image over the file while the first block is on its way: shorter,
// longer or only different, the last block never goes out and nothing reaches the flash.
TEST_F(FlashJob, AnImageChangedWhileItIsSentStopsBeforeItsLastBlock) {
  // Each change escapes a simpler check. Cutting at 2048 leaves the first two blocks whole and
  // takes away just the third. One byte more leaves the first 3000 bytes as they were, so only the
  // length tells. The last rewrites byte 2999 and keeps the length, so only the contents tell.
  const std::pair<const char *, std::function<void(const QString &)>> changes[] = {
      {"shorter", [](const QString &path) { QFile::resize(path, 2048); }},
      {"longer", [](const QString &path) { QFile::resize(path, kSize + 1); }},
      {"rewritten in place",
       [](const QString &path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.seek(kSize - 1);
         file.write("\x5a");
       }},
  };
  for (const auto &[name, change] : changes) {
    SCOPED_TRACE(name);
    NextJob();
    host.logDetail = 1; // the upload lowers it; the job's end must give it back
    const QString path = ImageFile(kSize);
    bool changed = false;
    // Set anew for each case, since it holds references to this round's path and flag. The change
    // happens once, on the first pass after the box has recorded a request; the test for an empty
    // list comes first so that earlier passes do not use up the flag.
    everyPass = [&] {
      if (!requests.empty() && !std::exchange(changed, true))
        change(path);
    };
    const JobResult result = doFlash(JobOn(host, ctx, boxState, path), true);
    const QString text =
        Text("the image file changed while it was being sent; nothing was written to the flash");
    EXPECT_EQ(result.code, -11);
    EXPECT_EQ(result.failure, text);
    // Two of the three blocks went out. Without the last one the job sends no CRC, erase or copy
    // request.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{OpWriteMemory, OpWriteMemory}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, text);
    EXPECT_TRUE(Texts(0).contains(text));
    EXPECT_EQ(host.enableButtonsCalls.back(), true);
    EXPECT_FALSE(host.isShuttingDown) << "the box holds nothing that needs the program to end";
    EXPECT_EQ(host.logDetail, 1);
  }
}
