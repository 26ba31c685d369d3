// kelvaup-cli checks what it is given before it touches the box: each bad input is named with
// what is wrong and what to do, the exit status is 2 and --json ends with the result. The port
// given for the checks made before the port opens does not exist: a run that got that far would
// say so instead.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPortFailure = QStringLiteral("Unable to open COM-Port");

// Root reads and writes every file whatever its mode: the rows about permissions run as nobody
// then. None when that is not possible.
std::optional<QStringList> UnprivilegedRunner() {
  if (::geteuid() != 0)
    return QStringList{};
  if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
    return std::nullopt;
  return QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

QJsonObject LastEvent(const CliRun &run) {
  QString bad;
  const QList<QJsonObject> events = EventLines(run.out, bad);
  EXPECT_TRUE(bad.isEmpty()) << bad.toStdString();
  return events.isEmpty() ? QJsonObject() : events.last();
}

} // namespace

TEST(CliInputs, EachBadInputIsNamedBeforeThePortOpens) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Whoever runs the program below may enter and write the folder, as in a user's own.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
  const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
  ASSERT_TRUE(QDir().mkdir(at("folder.img")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.img")).constData(), 0666), 0);
  ASSERT_TRUE(WriteWholeFile(at("empty.img"), QByteArray()));
  ASSERT_TRUE(WriteWholeFile(at("locked.img"), "image"));
  ASSERT_TRUE(QFile::setPermissions(at("locked.img"), {}));
  ASSERT_TRUE(QDir().mkdir(at("locked")));
  ASSERT_TRUE(QFile::setPermissions(at("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
  ASSERT_TRUE(WriteWholeFile(at("backup.bin"), "an earlier backup"));
  ASSERT_TRUE(QFile::setPermissions(at("backup.bin"), QFileDevice::Permissions(0x6666)));
  ASSERT_TRUE(QDir().mkdir(at("data")));

  struct Row {
    const char *name;
    QStringList arguments;
    QString named; // the file the message names
    const char *says;
    bool aboutPermissions;
    QStringList environment = {};
  };
  const Row rows[] = {
      {"missing image", {"flash", at("none.img")}, at("none.img"), "does not exist", false},
      {"image is a folder", {"flash", at("folder.img")}, at("folder.img"), "is a folder", false},
      // Opened for reading, a pipe would wait for a writer for ever: RunCli's time-out ends it.
      {"image is a pipe", {"flash", at("pipe.img")}, at("pipe.img"), "not a regular file", false},
      {"empty image", {"flash", at("empty.img")}, at("empty.img"), "is empty", false},
      {"unreadable image",
       {"flash", at("locked.img")},
       at("locked.img"),
       "cannot be read (Permission denied)",
       true},
      {"backup folder missing",
       {"backup", at("none/backup.bin")},
       at("none/backup.bin"),
       "the folder",
       false},
      {"backup folder not writable",
       {"backup", at("locked/backup.bin")},
       at("locked/backup.bin"),
       "cannot be created in the folder",
       true},
      {"existing backup without --force",
       {"backup", at("backup.bin")},
       at("backup.bin"),
       "exists already: give --force",
       false},
      {"box after box into one backup file",
       {"--repeat", "3", "backup", at("bench.bin")},
       at("bench.bin"),
       "every box needs a backup file of its own",
       false},
      {"data file missing",
       {"ping"},
       QDir(at("data")).filePath(QStringLiteral("loaders/")),
       "is missing",
       false,
       {QStringLiteral("KELVAUP_DATA_DIR=") + at("data")}},
  };
  const std::optional<QStringList> runner = UnprivilegedRunner();
  QStringList leftOut;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (!runner && row.aboutPermissions) {
      leftOut << QString::fromLatin1(row.name);
      continue;
    }
    const CliRun run = RunCli(QStringList{"--json", "--port", at("no-such-port")} + row.arguments,
                              row.environment, runner.value_or(QStringList()), 30000);
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(row.named)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(row.says))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(kPortFailure)) << "the port was opened first";
    const QJsonObject result = LastEvent(run);
    EXPECT_EQ(result["event"].toString(), QStringLiteral("result"));
    EXPECT_EQ(result["exit_status"].toInt(), 2);
    EXPECT_TRUE(result["text"].toString().contains(row.named))
        << result["text"].toString().toStdString();
  }

  // With --force the existing backup gets past the checks: the port is next. The earlier backup
  // and the folder are as they were.
  const CliRun forced =
      RunCli({"--port", at("no-such-port"), "--force", "backup", at("backup.bin")}, {},
             runner.value_or(QStringList()), 30000);
  EXPECT_EQ(forced.status, 1) << forced.err.toStdString();
  EXPECT_TRUE(forced.err.contains(kPortFailure)) << forced.err.toStdString();
  QFile earlier(at("backup.bin"));
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), QByteArray("an earlier backup"));
  EXPECT_FALSE(QFile::exists(at("backup.bin.partial")));

  if (!leftOut.isEmpty())
    GTEST_SKIP() << "run as root without setpriv to become nobody, so root's right to read and "
                    "write everything cannot be set aside; left out: "
                 << leftOut.join(QStringLiteral(", ")).toStdString();
}

// The model's flash is known once the banner names it: a larger image is refused there, with the
// catalogue's "file to big!" and the words on a line of their own, before the loader goes up.
TEST(CliInputs, AnImageLargerThanTheModelsFlashIsRefusedBeforeTheLoaderUpload) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString image = dir.filePath(QStringLiteral("large.img"));
  constexpr int kFlashSize = 0x7C0000; // the image area of a KV41
  ASSERT_TRUE(WriteWholeFile(image, QByteArray(kFlashSize + 1, '\x5A')));
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  const QByteArray flashBefore = sim.flash();

  const CliRun run = RunCli({"--json", "--port", sim.linkPath(), "flash", image});
  EXPECT_EQ(run.status, 2) << run.err.toStdString();
  const QString words = QStringLiteral("%1 has %2 bytes, more than the %3 bytes of the flash of a "
                                       "KV41: give an image made for this model.")
                            .arg(image)
                            .arg(kFlashSize + 1)
                            .arg(kFlashSize);
  const QJsonObject result = LastEvent(run);
  EXPECT_EQ(result["exit_status"].toInt(), 2);
  EXPECT_EQ(result["text"].toString(), QStringLiteral("file to big!\r\n") + words);
  EXPECT_TRUE(run.out.contains(R"("failure":"bad-input")")) << run.out.toStdString();
  EXPECT_FALSE(run.out.contains(R"("state":"uploading-loader")")) << run.out.toStdString();

  ASSERT_TRUE(sim.stop() == 0);
  const QJsonObject boot = sim.state()["boot"].toObject();
  EXPECT_GE(boot["banners"].toInt(), 1);
  EXPECT_EQ(boot["received"].toInt(), 0) << "no byte of the loader reached the box";
  EXPECT_EQ(sim.flash(), flashBefore);
}
