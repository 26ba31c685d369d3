// The backup against the scripted flash loader: the stream into the buffer, the check, the
// file, a stream the engine refuses, and a save that follows an interrupted one.
#include "core/JobContext.h"
#include "tests/support/TestBox.h"
#include "tests/unit/jobs/JobTest.h"

#include "core/ModelProfile.h"
#include "jobs/BackupJob.h"
#include "tests/support/Crc32Oracle.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <functional>

using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::jobs;

namespace {

constexpr uint32_t kFlash = 0x7F800000;
// A small image area with two progress steps, whose whole stream fits the serial ring.
constexpr int kArea = 10240 + 1024;

class BackupJob : public JobTest {
protected:
  void SetUp() override {
    JobTest::SetUp();
    boxState.profile.FlashSize = kArea;
    for (int i = 0; i < kArea; ++i)
      flash.append(static_cast<char>(i * 13 + i / 256));
    path = dir.filePath(QStringLiteral("backup.bin"));
  }
  // The box's stream: blocks of 1024 bytes at their flash addresses, then the count sent.
  QByteArray Stream(uint8_t sequence, uint32_t firstAddress) {
    QByteArray out;
    for (int offset = 0; offset < kArea; offset += 1024)
      out += BoxDataBlock(boxSequence++, firstAddress + static_cast<uint32_t>(offset),
                          flash.mid(offset, 1024));
    return out + BoxAck(sequence, kArea);
  }
  // A box that streams its flash and confirms the CRC, so the job reaches its save to target.
  void HealthyBox(const QString &target) {
    boxSequence = 1;
    backupTarget = target;
    replies[OpReadFlash] = [this](uint8_t sequence) { return Stream(sequence, kFlash); };
    answers[{OpCalcCrc32, 0}] = static_cast<int32_t>(
        Crc32Register(reinterpret_cast<const uint8_t *>(flash.constData()), kArea));
  }
  // The names in the backup's folder, hidden ones and links included.
  QStringList FolderEntries() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QByteArray flash;
  QString path;
  QString backupTarget; // what the save dialog answered
  uint8_t boxSequence = 1;
};

QString Text(const char *text) {
  return QString::fromLatin1(text);
}

} // namespace

TEST_F(BackupJob, SavesTheCheckedStream) {
  replies[OpReadFlash] = [this](uint8_t sequence) { return Stream(sequence, kFlash); };
  answers[{OpCalcCrc32, 0}] = static_cast<int32_t>(
      Crc32Register(reinterpret_cast<const uint8_t *>(flash.constData()), kArea));

  const JobResult result = doDownload(JobOn(host, ctx, boxState, path));

  EXPECT_EQ(result.status, JobStatus::Succeeded);
  EXPECT_EQ(Image(path), flash);
  ASSERT_EQ(Opcodes(), (std::vector<uint8_t>{OpReadFlash, OpCalcCrc32}));
  EXPECT_EQ(std::tie(requests[0].a, requests[0].b, requests[0].timeout),
            std::tie(kFlash, static_cast<const uint32_t &>(kArea), static_cast<const int &>(2)));
  EXPECT_EQ(requests[1].timeout, 12);
  EXPECT_EQ(host.progressPositions, (std::vector<int>{0, 0, 10240}));
  EXPECT_EQ(Texts(0),
            (QStringList{Text("downloading image from box..."),
                         Text("calculating CRC32 on STB's flash..."), Text("Backup finished")}));
  const QStringList diagnostics = Texts(1);
  EXPECT_TRUE(diagnostics.contains(Text("doDownload finished with RC=11264, size was=11264")));
  const QRegularExpression crcLine(QStringLiteral("^doDownload: (local|Box) CRC32 = [0-9A-F]{8}$"));
  EXPECT_EQ(diagnostics.filter(crcLine).size(), 2);
  EXPECT_EQ(host.statusText, Text("Backup finished"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, Text("Backup saved"));
  EXPECT_EQ(host.messages[0].kind, MessageKind::Information);
  EXPECT_TRUE(ctx.dl_buffer.empty()) << "the buffer is released";
  EXPECT_EQ(ctx.timeout_s, 1);
  EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
}

TEST_F(BackupJob, BlockOutsideTheBufferFailsTheReadAndSavesNothing) {
  // The stream runs one area too high: its first block already lies past the buffer.
  replies[OpReadFlash] = [this](uint8_t sequence) { return Stream(sequence, kFlash + kArea); };

  const JobResult result = doDownload(JobOn(host, ctx, boxState, path));

  EXPECT_EQ(result.status, JobStatus::Failed);
  EXPECT_EQ(result.code, -2);
  EXPECT_EQ(Texts(0), (QStringList{Text("downloading image from box..."),
                                   Text("ERROR while downloading image from box!!"),
                                   Text("Error while creating Backup")}));
  EXPECT_EQ(host.statusText, Text("Error while creating Backup"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(Opcodes(), std::vector<uint8_t>{OpReadFlash}) << "no check after a failed read";
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(host.enableButtonsCalls.back(), true);
}

// A run killed during its save leaves its temporary file behind, or whatever took that name:
// the next backup to the same file replaces it instead of adding one more, and never writes
// through a link there.
TEST_F(BackupJob, LeftoverOfAnInterruptedSaveGoes) {
  const QString partial = path + Text(".partial");
  const QString other = dir.filePath(Text("other.bin"));
  const QByteArray otherBytes("not the backup's");
  ASSERT_TRUE(WriteWholeFile(other, otherBytes));
  const std::pair<const char *, std::function<bool()>> leftovers[] = {
      {"half a backup", [&] { return WriteWholeFile(partial, flash.left(100)); }},
      {"link to another file", [&] { return QFile::link(other, partial); }},
  };
  for (const auto &[name, leave] : leftovers) {
    SCOPED_TRACE(name);
    NextJob();
    HealthyBox(path);
    ASSERT_TRUE(WriteWholeFile(path, "an earlier backup"));
    ASSERT_TRUE(leave());

    const JobResult result = doDownload(JobOn(host, ctx, boxState, backupTarget));

    EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
    EXPECT_EQ(Image(path), flash);
    EXPECT_EQ(Image(other), otherBytes);
    EXPECT_EQ(FolderEntries(), (QStringList{Text("backup.bin"), Text("other.bin")}));
  }
}
