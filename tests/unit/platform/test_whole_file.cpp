// Replacing a file whole: the path holds the old contents or all of the new ones, a read-only
// file is refused, and what made it the user's file stays (a link to it, its permissions).
#include "platform/files/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace kelvaup::platform;

namespace {

QByteArray Contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Write(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// A new file and an existing one alike; the leftover of an interrupted save is replaced, and no
// temporary file stays behind.
TEST(ReplaceFileWhole, ReplacesTheContentsAndLeavesNothingElse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("backup.bin"));
  EXPECT_EQ(ReplaceFileWhole(path, "first").value_or(QStringLiteral("saved")),
            QStringLiteral("saved"));
  EXPECT_EQ(Contents(path), QByteArray("first"));

  Write(path + QStringLiteral(".partial"), "left over from a save cut short, and longer");
  EXPECT_EQ(ReplaceFileWhole(path, "second").value_or(QStringLiteral("saved")),
            QStringLiteral("saved"));
  EXPECT_EQ(Contents(path), QByteArray("second"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.bin")});
}

// Refused for every user, root included, though a rename alone would replace it.
TEST(ReplaceFileWhole, RefusesAReadOnlyFileAndLeavesItAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("kept.bin"));
  Write(path, "old");
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));

  const std::optional<QString> error = ReplaceFileWhole(path, "new");
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->isEmpty());
  EXPECT_EQ(Contents(path), QByteArray("old"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.bin")});
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); // so the folder can go
}

#ifdef _WIN32
TEST(ReplaceFileWhole, WritesThroughALinkAndKeepsTheFilesMode) {
  GTEST_SKIP() << "symbolic links and mode bits are Linux's";
}
#else
TEST(ReplaceFileWhole, WritesThroughALinkAndKeepsTheFilesMode) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString real = dir.filePath(QStringLiteral("real.bin"));
  const QString link = dir.filePath(QStringLiteral("link.bin"));
  Write(real, "old");
  // A mode the new file gets only by taking the old one's.
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(real, link));

  EXPECT_EQ(ReplaceFileWhole(link, "new").value_or(QStringLiteral("saved")),
            QStringLiteral("saved"));

  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Contents(real), QByteArray("new"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

// The temporary file exists from the start of a save, so a folder that cannot take it is found
// before the contents are there; a save given up leaves nothing, and the file as it was.
TEST(FileSave, CreatesItsTemporaryFileAtOnceAndLeavesNothingWhenGivenUp) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("backup.bin"));
  Write(path, "old");
  {
    auto save = FileSave::Begin(path);
    ASSERT_TRUE(std::holds_alternative<FileSave>(save));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".partial")));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.bin")});
  EXPECT_EQ(Contents(path), QByteArray("old"));

  const auto missing = FileSave::Begin(dir.filePath(QStringLiteral("none/backup.bin")));
  ASSERT_TRUE(std::holds_alternative<QString>(missing));
  EXPECT_FALSE(std::get<QString>(missing).isEmpty());
}
