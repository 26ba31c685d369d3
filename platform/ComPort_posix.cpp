#include "platform/SerialDevice.h"

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaup::platform {

namespace {

// The group that owns the device node, by name where the system knows one.
QString GroupOf(const QByteArray &path) {
  struct stat info {};
  if (::stat(path.constData(), &info) != 0)
    return {};
  if (const group *g = ::getgrgid(info.st_gid))
    return QString::fromLocal8Bit(g->gr_name);
  return QString::number(info.st_gid);
}

// Errors of a read or write that mean the device itself is gone.
bool DeviceGoneError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

} // namespace

QString MissingDeviceReason() {
  return qt_error_string(ENOENT);
}

QString BusyDeviceReason() {
  return qt_error_string(EBUSY);
}

PortOpenError DescribeRefusedDevice(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES)
    return {qt_error_string(EACCES), GroupOf(native)};
  return {BusyDeviceReason(), {}};
}

bool LockDevice(int handle) {
  int result = 0;
  do
    result = ::flock(handle, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool DeviceHungUp(int handle) {
  pollfd p{handle, POLLIN, 0};
  // The zero time-out makes this a snapshot; poll reports the three failure bits without being
  // asked for them.
  return handle >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

DeviceWrite WriteToDevice(int handle, const char *data, int count, QDeadlineTimer deadline) {
  DeviceWrite result;
  while (result.written < count) {
    const ssize_t n = ::write(handle, data + result.written, size_t(count - result.written));
    if (n > 0) {
      result.written += int(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      const bool gone = DeviceGoneError(errno) || DeviceHungUp(handle);
      result.end = gone ? DeviceWrite::End::Gone : DeviceWrite::End::Failed;
      return result;
    }
    // Reached only when write took nothing, so the deadline does not cut off a write that
    // progresses. If 6 of 10 bytes are out when it expires, written stays 6 and end is left as it
    // was.
    const qint64 left = deadline.remainingTime();
    if (left <= 0)
      break;
    pollfd p{handle, POLLOUT, 0};
    const int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno != EINTR) {
      result.end = DeviceWrite::End::Failed;
      return result;
    }
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      result.end = DeviceWrite::End::Gone;
      return result;
    }
  }
  return result;
}

bool RequestLowLatency(int handle) {
  serial_struct line{};
  if (::ioctl(handle, TIOCGSERIAL, &line) != 0)
    return false;
  if (line.flags & ASYNC_LOW_LATENCY)
    return true;
  line.flags |= ASYNC_LOW_LATENCY;
  return ::ioctl(handle, TIOCSSERIAL, &line) == 0;
}

} // namespace kelvaup::platform
