// How the jobs fail against a misbehaving kelvabox-sim, a user's Disconnect and an unwritable
// backup target: each failure ends with its own message and code, the window enabled again.
#include "core/JobContext.h"
#include "tests/integration/jobs/JobsSim.h"

#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "link/packet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::jobs;

namespace {

constexpr int kImageSize = 3000; // three WriteMemory blocks

class JobFailures : public JobsSim {
protected:
  // shown: the error box's text when it says more than the status (`final`).
  void ExpectFailureShown(const JobResult &result, int code, const QString &specific,
                          const QString &final, const QString &shown = {}) {
    EXPECT_EQ(result.status, JobStatus::Failed);
    EXPECT_EQ(result.code, code);
    // Only the start is compared, since a failure may go on with details such as the file and the
    // system's error.
    EXPECT_TRUE(result.failure.startsWith(specific)) << result.failure.toStdString();
    EXPECT_EQ(host->statusText, final);
    // Has to stop the helper when the count is wrong, because messages[0] is read next.
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0].text, shown.isEmpty() ? final : shown);
    EXPECT_EQ(host->messages[0].kind, MessageKind::Error);
    const QStringList lines = host->lines(0);
    // The filter matches substrings, so `specific` may be logged with text around it, but on one
    // line only.
    EXPECT_TRUE(lines.filter(specific).size() == 1) << lines.join('\n').toStdString();
    EXPECT_EQ(host->enableButtonsCalls.back(), true);
    // A job that changed the answer time-out has to put it back to 1 s on failure too.
    EXPECT_EQ(ctx->timeout_s, 1);
  }
};

struct FlashCase {
  const char *name;
  QStringList options;
  // Run after the simulator has started; empty when the simulator's options alone cause the
  // failure.
  std::function<void(JobsSim &)> arm;
  int code;
  const char *message;
};

void PrintTo(const FlashCase &c, std::ostream *os) {
  *os << c.name;
}

class FlashFailures : public JobFailures, public ::testing::WithParamInterface<FlashCase> {
public:
  // Public, like the next method, because the lambdas in kFlashCases call it from outside the
  // class.
  void Skip(uint8_t opcode) { SkipWaitsAfter(opcode, 1); }
  void DisconnectAfterBlocks(int blocks) {
    After(OpWriteMemory, blocks, [this] { host->isConnected = false; });
  }
};

// Requests the box takes before the job's: Attach and SendNop of the attach; then three
// blocks, the RAM check, three lock-bit requests and the pre-erase.
const FlashCase kFlashCases[] = {
    {"RamCrcLie", {"--crc-lie"}, nullptr, -4, "ERROR, memCRC32 from box not equal local CRC32!!"},
    {"NoAnswerToRamCrc",
     {"--silent-after", "5"},
     [](JobsSim &t) { static_cast<FlashFailures &>(t).Skip(OpCalcCrc32); },
     -3,
     "ERROR while getting memCRC32 from box!!"},
    {"NoAnswerToCopy",
     {"--silent-after", "10"},
     [](JobsSim &t) { static_cast<FlashFailures &>(t).Skip(OpCopyToFlash); },
     -7,
     "ERROR, flash-copy failed (RC=-1), box will be unusable now!!"},
    {"DisconnectDuringUpload",
     {},
     [](JobsSim &t) { static_cast<FlashFailures &>(t).DisconnectAfterBlocks(2); },
     -2,
     "ERROR [cancelled], upload aborted!"},
};

} // namespace

TEST_P(FlashFailures, EndsWithTheStepsMessage) {
  const FlashCase &c = GetParam();
  // With --silent-after 5, Attach, SendNop and three blocks are answered, so the RAM check is the
  // first request without an answer. With 10, the RAM check, three lock-bit requests and the
  // pre-erase are answered as well, and the copy is the first to go unanswered.
  Start("KV41", c.options);
  if (c.arm)
    c.arm(*this);

  const JobResult result = doFlash(
      JobOn(*host, *ctx, box, WriteFile(QStringLiteral("small.img"), Image(kImageSize))), true);

  const QString message = QString::fromLatin1(c.message);
  ExpectFailureShown(result, c.code, message, message);
  EXPECT_EQ(host->progressPosition, 0);
  EXPECT_FALSE(host->isShuttingDown);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sim, FlashFailures, ::testing::ValuesIn(kFlashCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(JobFailures, BackupOfAFaultyStreamSavesNothing) {
  struct Case {
    const char *option;
    const char *value;
    int code;
    const char *message;
  };
  const Case cases[] = {
      {"--short-read", "4096", -2, "ERROR while downloading image from box!!"},
      {"--crc-lie", nullptr, -4, "ERROR, CRC32 on flash from box not equal local CRC32!!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    QStringList options{QString::fromLatin1(c.option)};
    if (c.value)
      options << QString::fromLatin1(c.value);
    Start("KV41", options);
    const QString path = dir.filePath(QStringLiteral("backup.bin"));

    const JobResult result = doDownload(JobOn(*host, *ctx, box, path));

    // The log and the result name the exact cause, while the status and the error box show the
    // general text.
    ExpectFailureShown(result, c.code, QString::fromLatin1(c.message),
                       QStringLiteral("Error while creating Backup"));
    EXPECT_TRUE(host->lines(0).last().endsWith(QStringLiteral(" Error while creating Backup")));
    EXPECT_FALSE(QFile::exists(path));
  }
}

// A target that cannot be written is found before the download: its save is begun first. What
// fails only at the end (the disk full) names the file and the system's own words, never
// "Unknown error". An earlier backup stays as it was, and no partial file is left beside it.
TEST_F(JobFailures, BackupThatCannotBeWrittenKeepsTheEarlierOne) {
  struct Case {
    const char *name;
    const char *target; // in the test's folder
    bool readOnly;
    rlim_t sizeLimit;  // 0: none
    const char *words; // the error box's second line: %1 the target, %2 its folder, %3 error
    int error;         // the system's error the user reads about, if any
    bool downloaded;
  };
  const Case cases[] = {
      {"read-only target", "backup.bin", true, 0,
       "%1 cannot be replaced (%3): make it writable, or give another file name.", EACCES, false},
      {"folder missing", "none/backup.bin", false, 0,
       "%1 cannot be saved: the folder %2 does not exist. Create it, or save the backup in "
       "another folder.",
       0, false},
      {"disk full half way", "backup.bin", false, 1 << 20, "file %1: %3", EFBIG, true},
  };
  Start("KV41");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host->messages.clear();
    host->log.clear();
    const QByteArray earlier("an earlier backup");
    WriteFile(QStringLiteral("backup.bin"), earlier);
    const QString earlierPath = dir.filePath(QStringLiteral("backup.bin"));
    QFile::setPermissions(earlierPath, c.readOnly
                                           ? QFileDevice::ReadOwner
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString path = dir.filePath(QString::fromLatin1(c.target));
    const int readsBefore = sim->state()["commands"].toObject()["ReadFlash"].toInt();

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.sizeLimit) {
      const rlimit limited{c.sizeLimit, saved.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    const JobResult result = doDownload(JobOn(*host, *ctx, box, path));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    const QString message = QStringLiteral("Error while creating Backup");
    const QString named = message + QStringLiteral("\r\n") +
                          QString::fromLatin1(c.words)
                              .replace(QStringLiteral("%1"), path)
                              .replace(QStringLiteral("%2"), QFileInfo(path).absolutePath())
                              .replace(QStringLiteral("%3"), qt_error_string(c.error));
    ExpectFailureShown(result, -5, message, message, named);
    EXPECT_EQ(result.failure.toStdString(), named.toStdString());
    EXPECT_EQ(ReadFile(earlierPath), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.bin")})
        << "no partial file is left beside it";
    EXPECT_EQ(sim->state()["commands"].toObject()["ReadFlash"].toInt() - readsBefore,
              c.downloaded ? 1 : 0);
    QFile::setPermissions(earlierPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
}
