// Opening a file to read: the system's error number and words when it fails, the bytes as they
// are on disk when it does not, and the size as it is now; what a path names.
#include "platform/files/FileDetails.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#endif

using namespace kelvaup::platform;

namespace {
// A refusal's number and words as the system gives them.
struct Refusal {
  int code;
  const char *words; // none: the system's description of code (Windows's differ between versions)
};
#ifdef _WIN32
constexpr Refusal kMissing{ERROR_FILE_NOT_FOUND, nullptr};
constexpr Refusal kFolder{ERROR_ACCESS_DENIED, nullptr};
constexpr Refusal kBelowAFile{ERROR_PATH_NOT_FOUND, nullptr};
#else
constexpr Refusal kMissing{ENOENT, "No such file or directory"};
constexpr Refusal kFolder{EISDIR, "Is a directory"};
constexpr Refusal kBelowAFile{ENOTDIR, "Not a directory"};
#endif
} // namespace

TEST(OpenReadOnly, TellsWhyWithTheSystemsNumberAndWords) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char *name;
    QString path;
    Refusal refusal;
  } cases[] = {
      {"missing", dir.filePath(QStringLiteral("none.bin")), kMissing},
      {"folder", dir.path(), kFolder},
      {"below a file", dir.filePath(QStringLiteral("file.bin/inner")), kBelowAFile},
  };
  ASSERT_TRUE(WriteWholeFile(dir.filePath(QStringLiteral("file.bin")), "x"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = OpenReadOnly(c.path);
    const auto *error = std::get_if<FileOpenError>(&opened);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.refusal.code);
    EXPECT_EQ(error->description, c.refusal.words ? QString::fromLatin1(c.refusal.words)
                                                  : qt_error_string(c.refusal.code));
    EXPECT_FALSE(error->description.isEmpty());
  }
}

// Unbuffered and sized now: a file that changes after it was opened shows the change.
TEST(OpenReadOnly, ReadsTheFileAsItIsNow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("image.bin"));
  ASSERT_TRUE(WriteWholeFile(path, "abcd"));
  auto opened = OpenReadOnly(path);
  auto *file = std::get_if<ReadOnlyFile>(&opened);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, 4);
  EXPECT_EQ(file->file->read(1), "a");

  QFile writer(path);
  ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
  ASSERT_TRUE(writer.seek(1));
  ASSERT_EQ(writer.write("XYZ--"), 5);
  writer.close();

  EXPECT_EQ(file->file->read(3), "XYZ") << "read from a copy made before the change";
  EXPECT_EQ(CurrentFileSize(*file->file), 6);
  EXPECT_EQ(file->size, 4);
}

// What a path names, found without opening it: a pipe is told as such, never waited on.
TEST(FactsOf, TellsWhatAPathNamesWithoutOpeningIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(WriteWholeFile(dir.filePath(QStringLiteral("file.bin")), "abc"));
  const struct {
    const char *name;
    QString path;
    FileKind kind;
    qint64 size;
  } cases[] = {
      {"regular", dir.filePath(QStringLiteral("file.bin")), FileKind::Regular, 3},
      {"missing", dir.filePath(QStringLiteral("none.bin")), FileKind::Missing, 0},
      {"below a file", dir.filePath(QStringLiteral("file.bin/inner")), FileKind::Missing, 0},
      {"folder", dir.path(), FileKind::Folder, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const FileFacts facts = FactsOf(c.path);
    EXPECT_EQ(facts.kind, c.kind);
    EXPECT_EQ(facts.size, c.size);
  }
}

#ifdef _WIN32
TEST(OpenReadOnly, RefusesAPipeAtOnce) {
  GTEST_SKIP() << "named pipes of the file system are Linux's";
}
#else
// Opened for reading, a pipe without a writer would hold the program up for ever.
TEST(OpenReadOnly, RefusesAPipeAtOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pipe = dir.filePath(QStringLiteral("pipe.img"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  EXPECT_EQ(FactsOf(pipe).kind, FileKind::Other);
  const auto opened = OpenReadOnly(pipe);
  const auto *error = std::get_if<FileOpenError>(&opened);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, EINVAL);
}
#endif
