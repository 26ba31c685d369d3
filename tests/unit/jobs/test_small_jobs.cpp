// The lock-bit step, Flash Erase, Ping, the second-stage restore, the recovery option and the
// backup's cancelled dialog, against the scripted flash loader.
#include "core/JobContext.h"
#include "tests/support/TestBox.h"
#include "tests/unit/jobs/JobTest.h"

#include "core/BoxConstants.h"
#include "core/ModelProfile.h"
#include "data/SuppliedData.h"
#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "jobs/SmallJobs.h"
#include "session/LoaderPreparation.h"

#include <QFile>

using namespace kelvaup::data;
using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::jobs;
using kelvaup::session::GetLoader;

namespace {

// The clear request and the erase request must both carry this absolute address. Offsets such as
// LockBitsEnd count from it.
constexpr uint32_t kFlash = 0x7F800000;

class SmallJobs : public JobTest {};

QString Text(const char *text) {
  return QString::fromLatin1(text);
}

} // namespace

// The step sends one clear (mode 0) at the start of the flash and then one protect (mode 1) per
// block above the image area. A refused clear is tolerated and the protects still follow, but the
// first protect that is refused or unanswered ends the step with -1.
TEST_F(SmallJobs, LockBitStepClearsThenProtectsTheBootMonitorSectors) {
  struct Case {
    const char *name;
    // Keyed by opcode and by how many requests with that opcode came before, so {OpSetLockBits, 1}
    // is the second lock-bit request, the first protect. A nullopt means the box stays silent, and
    // a request without an entry gets a successful answer.
    std::map<std::pair<uint8_t, int>, std::optional<int32_t>> answers;
    int32_t lockBitsEnd;
    int result;
    size_t requests;
    const char *status;
  };
  const Case cases[] = {
      {"all succeed", {}, 0x800000, 0, 3, "setting lockbits done..."},
      {"clear refused", {{{OpSetLockBits, 0}, 0}}, 0x800000, 0, 3, "setting lockbits done..."},
      {"first protect refused",
       {{{OpSetLockBits, 1}, 0}},
       0x800000,
       -1,
       2,
       "setting lockbits failed..."},
      {"second protect unanswered",
       {{{OpSetLockBits, 2}, std::nullopt}},
       0x800000,
       -1,
       3,
       "setting lockbits failed..."},
      {"nothing above the image area", {}, 0x7C0000, 0, 1, "setting lockbits done..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextJob();
    // The protected range runs from 0x7C0000 up to this end in blocks of 0x20000. With 0x800000
    // that gives two blocks, 0x7C0000 and 0x7E0000, and with 0x7C0000 it gives none, so only the
    // clear is sent.
    boxState.profile.LockBitsEnd = c.lockBitsEnd;
    answers = c.answers;
    // Any value other than 1 would do: it shows that the requests use the time-out already set and
    // that the step leaves it as it was.
    ctx.timeout_s = 2;

    EXPECT_EQ(doClearLockbits(JobOn(host, ctx, boxState)), c.result);

    ASSERT_EQ(requests.size(), c.requests);
    // In sending order: the clear, then the two protected blocks, 0x7F800000 + 0x7C0000 and
    // 0x7F800000 + 0x7E0000.
    const uint32_t addresses[] = {kFlash, 0x7FFC0000, 0x7FFE0000};
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].a, i == 0 ? 0u : 1u) << "mode of request " << i;
      EXPECT_EQ(requests[i].b, addresses[i]);
      EXPECT_EQ(requests[i].c, 1u) << "one block";
      EXPECT_EQ(requests[i].timeout, 2) << "the time-out found";
    }
    EXPECT_EQ(ctx.timeout_s, 2);
    EXPECT_EQ(host.statusText, Text(c.status));
    // A failed clear shows up only as an intermediate status, because the final text replaces it
    // with "done". Both sides must agree, so the message may not appear in the other cases either.
    EXPECT_EQ(host.statuses.size() > 1 && host.statuses[1] == Text("clearing lockbits failed..."),
              c.answers.count({OpSetLockBits, 0}) > 0);
    // Starts at 1 because request 0 is the clear, which has no "protecting block" line.
    for (size_t i = 1; i < c.requests; ++i)
      EXPECT_TRUE(Texts(2).contains(QStringLiteral("protecting block at 0x") +
                                    QString::number(addresses[i], 16).toUpper()));
  }
}

TEST_F(SmallJobs, FlashEraseNeedsTheWholeAreaErased) {
  const int32_t size = boxState.profile.FlashSize;
  struct Case {
    const char *name;
    bool yes;
    std::map<std::pair<uint8_t, int>, std::optional<int32_t>> answers;
    JobStatus status;
    const char *text; // nullptr: the status label stays as it was
    std::vector<uint8_t> opcodes;
  };
  const std::vector<uint8_t> all = {OpSetLockBits, OpSetLockBits, OpSetLockBits, OpEraseFlash};
  const Case cases[] = {
      {"answered No", false, {}, JobStatus::Cancelled, nullptr, {}},
      {"erased exactly", true, {}, JobStatus::Succeeded, "OK, flash erased", all},
      {"one byte short",
       true,
       {{{OpEraseFlash, 0}, size - 1}},
       JobStatus::Failed,
       "ERROR, flash-erase failed, box will be unusable now!!",
       all},
      {"protect refused",
       true,
       {{{OpSetLockBits, 1}, 0}},
       JobStatus::Failed,
       "ERROR resetting lock-bits!!",
       {OpSetLockBits, OpSetLockBits}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextJob();
    host.setStatus(Text("before"));
    host.yesNoAnswers = {c.yes};
    answers = c.answers;

    const JobResult result = FlashErase(JobOn(host, ctx, boxState));

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(Opcodes(), c.opcodes);
    EXPECT_EQ(host.questionIds, std::vector<Question>{Question::EraseConfirm});
    EXPECT_EQ(host.questions.at(0).text, Text("Really erase entire flash without Bmon?"));
    EXPECT_EQ(host.statusText, c.text ? Text(c.text) : Text("before"));
    if (c.text) {
      EXPECT_EQ(Texts(0).back(), Text(c.text));
    }
    if (c.status != JobStatus::Cancelled) {
      EXPECT_EQ(host.progressPosition, c.status == JobStatus::Succeeded ? 100 : 0);
    }
    if (!c.opcodes.empty() && c.opcodes.back() == OpEraseFlash) {
      EXPECT_EQ(requests.back().a, kFlash);
      EXPECT_EQ(requests.back().b, static_cast<uint32_t>(size));
      EXPECT_EQ(requests.back().timeout, 1);
    }
    EXPECT_TRUE(host.messages.empty()) << "no box reports the outcome";
    EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
  }
}

// Only the exact alive value counts as success. Another number and silence both fail with the same
// text, and silence is logged as result -1.
TEST_F(SmallJobs, PingLogsWhetherTheBoxIsAlive) {
  struct Case {
    std::optional<int32_t> answer;
    const char *resultLine;
    const char *line;
  };
  const Case cases[] = {
      {static_cast<int32_t>(kAliveValue), "server: got NOP, result: 1263944012",
       "Ping result: OK, box is alive and speaking to us ;-)"},
      {5, "server: got NOP, result: 5", "Ping result: NOT OK!!!"},
      {std::nullopt, "server: got NOP, result: -1", "Ping result: NOT OK!!!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    NextJob();
    // Scripts the first SendNop of this job.
    answers = {{{OpSendNop, 0}, c.answer}};
    const JobResult result = Ping(JobOn(host, ctx, boxState));
    EXPECT_EQ(result.status, c.answer == static_cast<int32_t>(kAliveValue) ? JobStatus::Succeeded
                                                                           : JobStatus::Failed);
    EXPECT_TRUE(Texts(1).contains(Text(c.resultLine)));
    EXPECT_EQ(Texts(0).back(), Text(c.line));
    EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
  }
}

TEST_F(SmallJobs, SecondStageRestoreFlashesTheBuiltInImageAfterAQuestion) {
  UseModel("KV42");
  const QString question =
      Text("This restores the 2nd stage bootloader only. Afterwards\r\nyou can flash the box via "
           "browser or CompactFlash.\r\nContinue?");
  EXPECT_EQ(FlashSecondStage(JobOn(host, ctx, boxState)).status, JobStatus::Cancelled);
  EXPECT_EQ(host.questionIds, std::vector<Question>{Question::RestoreSecondStage});
  EXPECT_EQ(host.questions.at(0).text, question);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(host.enableButtonsCalls.empty());

  NextJob();
  host.yesNoAnswers = {true};
  EXPECT_EQ(FlashSecondStage(JobOn(host, ctx, boxState)).status, JobStatus::Succeeded);
  EXPECT_EQ(ram, LoadSuppliedFile(QStringLiteral("second-stage.bin")));
  EXPECT_EQ(requests.back().opcode, OpCopyToFlash);
  EXPECT_EQ(requests.back().c, 86624u);
  EXPECT_EQ(host.messages.at(0).text, Text("Box was flashed successfully"));
  EXPECT_EQ(host.questionIds, std::vector<Question>{Question::RestoreSecondStage})
      << "the built-in image is no NOR image: no question about the rest of the flash";
}

// The file is checked before the first request, so a bad one leaves the box untouched. The failure
// text must name the path and the size found.
TEST_F(SmallJobs, ADamagedSecondStageFileIsNamedBeforeAnythingIsSent) {
  UseModel("KV42");
  QFile damaged(dir.filePath(QStringLiteral("second-stage.bin")));
  // An ASSERT returns from the test at once, so it has to come before the environment variable is
  // set; otherwise the variable would stay set.
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("short");
  // Closing writes the five bytes out before the job reads the file.
  damaged.close();
  qputenv("KELVAUP_DATA_DIR", dir.path().toLocal8Bit());
  host.yesNoAnswers = {true};
  const JobResult result = FlashSecondStage(JobOn(host, ctx, boxState));
  // The variable belongs to the whole process and would redirect the data files of later tests, so
  // it is removed before any check.
  qunsetenv("KELVAUP_DATA_DIR");

  EXPECT_EQ(result.status, JobStatus::Failed);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(result.failure.contains(damaged.fileName())) << result.failure.toStdString();
  EXPECT_TRUE(result.failure.contains(Text("has 5 bytes"))) << result.failure.toStdString();
}

// Bad-sector recovery reaches the loader's configuration only once the user accepted the
// warning; switching it off asks nothing.
TEST_F(SmallJobs, RecoveryReachesTheLoaderOnlyAfterTheWarningIsAccepted) {
  struct Case {
    const char *name;
    bool on; // the option before the menu item is clicked
    bool yes;
    bool asked;
    bool recovers;
  };
  const Case cases[] = {
      {"switched on, warning declined", false, false, true, false},
      {"switched on, warning accepted", false, true, true, true},
      {"switched off", true, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextJob();
    host.yesNoAnswers = {c.yes};
    boxState.recoverBadSectors = ToggleRecoverBadSectors(host, c.on);

    EXPECT_EQ(host.questionIds, c.asked ? std::vector<Question>{Question::RecoverBadSectors}
                                        : std::vector<Question>{});
    if (c.asked) {
      EXPECT_EQ(host.questions.at(0).kind, MessageKind::Warning);
      EXPECT_TRUE(host.questions[0].text.startsWith(
          Text("This option applies to kv14, kv12, kv43, kv52, kv51, kv54, kv53 and kv55 ONLY")));
    }
    boxState.clearLoader();
    ASSERT_TRUE(GetLoader(QStringLiteral("KV43"), host.network(), host, boxState));
    EXPECT_EQ(Texts(0).contains(Text("Enabled recovery of bad sectors")), c.recovers);
  }
}

// The buttons still go off and on again around the dialog, but the status label keeps its text and
// nothing is written to the serial line.
TEST_F(SmallJobs, CancelledBackupSendsAndShowsNothing) {
  host.setStatus(Text("before"));
  EXPECT_EQ(doDownload(JobOn(host, ctx, boxState)).status, JobStatus::Cancelled);
  EXPECT_TRUE(host.serialWrites.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.statusText, Text("before"));
  EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
}
