/*
 * Goes through the system calls directly, so a failure is reported with its errno, and hands the
 * open descriptor to a QFile that closes it.
 */
#include "platform/files/FileDetails.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaup::platform {

std::variant<ReadOnlyFile, FileOpenError> OpenReadOnly(const QString &path) {
  const auto failed = [](int code) { return FileOpenError{code, qt_error_string(code)}; };
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return failed(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // A failed fstat leaves info zeroed, which is not a directory, so errno is taken. It is saved
    // before close, which may change it.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return failed(error);
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return failed(EBADF);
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
