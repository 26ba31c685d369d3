// Replacing a file whole keeps what made it the user's file: a link that leads to it stays a
// link, and the file keeps its permissions.
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvaup::platform;

TEST(ReplaceFileWhole, WritesThroughALinkAndKeepsTheFilesMode) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString real = dir.filePath(QStringLiteral("real.bin"));
  const QString link = dir.filePath(QStringLiteral("link.bin"));
  {
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("old"), 3);
  }
  // A mode the new file gets only by taking the old one's.
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(real, link));

  EXPECT_EQ(ReplaceFileWhole(link, "new").value_or(QStringLiteral("saved")),
            QStringLiteral("saved"));

  EXPECT_TRUE(QFileInfo(link).isSymLink());
  QFile file(real);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("new"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
