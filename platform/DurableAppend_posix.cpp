#include "platform/DurableAppend.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvaup::platform {

std::optional<QString> AppendDurably(const QString &path, QByteArrayView bytes) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return qt_error_string(errno);
  int error = 0;
  const char *data = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0 && error == 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      error = written == 0 ? ENOSPC : errno;
    else {
      data += written;
      left -= written;
    }
  }
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error != 0)
    return qt_error_string(error);
  return std::nullopt;
}

} // namespace kelvaup::platform
