#include "platform/files/FileDetails.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaup::platform {

namespace {

FileOpenError ErrorOf(int code) {
  return FileOpenError{code, qt_error_string(code)};
}

} // namespace

FileFacts FactsOf(const QString &path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    const int error = errno;
    const bool missing = error == ENOENT || error == ENOTDIR;
    return {missing ? FileKind::Missing : FileKind::Unknown, 0, ErrorOf(error)};
  }
  if (S_ISREG(info.st_mode))
    return {FileKind::Regular, info.st_size, {}};
  return {S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other, 0, {}};
}

std::variant<ReadOnlyFile, FileOpenError> OpenReadOnly(const QString &path) {
  // Without O_NONBLOCK the open of a pipe would wait for a writer; a regular file ignores it.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return ErrorOf(errno);
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (S_ISDIR(info.st_mode))
    error = EISDIR;
  else if (!S_ISREG(info.st_mode))
    error = EINVAL;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  if (error != 0) {
    ::close(fd);
    return ErrorOf(error);
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return ErrorOf(EBADF);
  }
  return ReadOnlyFile{std::move(file), info.st_size};
}

std::optional<qint64> CurrentFileSize(const QFile &file) {
  struct stat info {};
  if (::fstat(file.handle(), &info) != 0)
    return std::nullopt;
  return info.st_size;
}

} // namespace kelvaup::platform
