/*
 * Drives one connection through fd, where -1 means closed: connect() opens, binds and starts it,
 * wait() polls it, and send() and receive() move what the kernel takes or gives at once. A pending
 * attempt is settled by waiting for Writable and then reading pendingError(). A new connect() and
 * the destructor both close the old descriptor first.
 */
#include "platform/TcpSocket.h"

#include "platform/Sockets_posix.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaup::platform {

namespace {

// Failed has no bit to ask for: poll() reports POLLERR, POLLHUP and POLLNVAL unasked.
short PollEvents(unsigned events) {
  return short(((events & TcpSocket::Readable) ? POLLIN : 0) |
               ((events & TcpSocket::Writable) ? POLLOUT : 0) |
               ((events & TcpSocket::PeerClosed) ? POLLRDHUP : 0));
}

// Events can come together: POLLIN with POLLRDHUP gives 1 | 4 = 5, so unread data may remain when
// PeerClosed shows.
unsigned EventsOf(short revents) {
  return ((revents & POLLIN) ? TcpSocket::Readable : 0u) |
         ((revents & POLLOUT) ? TcpSocket::Writable : 0u) |
         ((revents & (POLLRDHUP | POLLHUP)) ? TcpSocket::PeerClosed : 0u) |
         ((revents & (POLLERR | POLLNVAL)) ? TcpSocket::Failed : 0u);
}

} // namespace

TcpSocket::~TcpSocket() {
  close();
}

bool TcpSocket::isOpen() const {
  return fd >= 0;
}

TcpSocket::Start TcpSocket::connect(uint32_t localAddress, Ipv4Endpoint remote) {
  close();
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {false, errno};
  const sockaddr_in local = SystemAddress({localAddress, 0});
  const sockaddr_in to = SystemAddress(remote);
  int result = ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local);
  if (result == 0)
    result = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  if (result == 0)
    return {};
  if (errno == EINPROGRESS)
    return {true, 0};
  // Saved first, as close() may overwrite errno.
  const int error = errno;
  close();
  return {false, error};
}

int TcpSocket::pendingError() const {
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

unsigned TcpSocket::wait(unsigned events, int waitMs) const {
  pollfd p{static_cast<int>(fd), PollEvents(events), 0};
  // A time-out and a failed poll(), such as one cut short by a signal, both give 0.
  return ::poll(&p, 1, waitMs) > 0 ? EventsOf(p.revents) : 0u;
}

SocketIo TcpSocket::send(const char *data, qint64 count, bool more) {
  // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which by default
  // ends the process; with it the caller gets EPIPE.
  return TransferOutcome(
      ::send(fd, data, size_t(count), MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0)));
}

SocketIo TcpSocket::receive(char *buffer, qint64 size) {
  return TransferOutcome(::recv(fd, buffer, size_t(size), MSG_DONTWAIT));
}

int TcpSocket::bytesWaiting() const {
  int count = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0)
    return 0;
  return count;
}

void TcpSocket::close() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

} // namespace kelvaup::platform
