#include "platform/files/PartialFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaup::platform {

namespace {

// False with errno set when not every byte reached the file.
bool WriteAll(int fd, const char *data, qint64 size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      if (written == 0)
        errno = ENOSPC; // a regular file that takes nothing has no room left
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// The new name is on disk only once its folder is. Best effort: the file itself is written.
void SyncFolderOf(const QString &path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

// A target without any write bit; checked again at the commit, which may come minutes later.
bool ReadOnly(const struct stat &existing) {
  return !(existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

} // namespace

std::variant<intptr_t, QString> CreatePartial(const QString &targetPath,
                                              const QString &partialPath) {
  const QByteArray partial = QFile::encodeName(partialPath);
  struct stat existing {};
  const bool exists = ::stat(QFile::encodeName(targetPath).constData(), &existing) == 0;
  if (exists && ReadOnly(existing))
    return qt_error_string(EACCES);
  if (::unlink(partial.constData()) != 0 && errno != ENOENT)
    return qt_error_string(errno);
  // Until it has the existing file's permissions, only its owner may read the new one.
  const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        exists ? 0600 : 0666);
  if (fd < 0)
    return qt_error_string(errno);
  // Best effort: a file system without Unix permissions (a FAT stick) refuses, and the backup
  // matters more than its mode.
  if (exists)
    ::fchmod(fd, existing.st_mode & 07777);
  return intptr_t(fd);
}

std::optional<QString> CommitPartial(intptr_t handle, const QString &targetPath,
                                     const QString &partialPath, QByteArrayView bytes) {
  const QByteArray target = QFile::encodeName(targetPath);
  const QByteArray partial = QFile::encodeName(partialPath);
  const int fd = int(handle);
  int error = 0;
  struct stat existing {};
  if (::stat(target.constData(), &existing) == 0 && ReadOnly(existing))
    error = EACCES;
  if (error == 0 && (!WriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0))
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(partial.constData(), target.constData()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(partial.constData());
    return qt_error_string(error);
  }
  SyncFolderOf(targetPath);
  return std::nullopt;
}

void DiscardPartial(intptr_t handle, const QString &partialPath) {
  ::close(int(handle));
  ::unlink(QFile::encodeName(partialPath).constData());
}

} // namespace kelvaup::platform
