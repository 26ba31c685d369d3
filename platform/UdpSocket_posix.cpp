/*
 * Makes the datagram calls on fd and turns their results into error numbers or byte counts; open()
 * comes before the rest. The descriptor itself stays blocking, so sendTo() and a receive not told
 * to wait pass MSG_DONTWAIT with each call. A receive that waits is limited by the SO_RCVTIMEO
 * that setReceiveTimeout() stores.
 */
#include "platform/UdpSocket.h"

#include "platform/Sockets_posix.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaup::platform {

namespace {

int SetOn(int fd, int option) {
  const int on = 1;
  return CallOutcome(::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on));
}

} // namespace

qintptr UdpSocket::handle() const {
  return fd;
}

int UdpSocket::open() {
  close();
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? errno : 0;
}

int UdpSocket::shareAddress() {
  return SetOn(fd, SO_REUSEADDR);
}

int UdpSocket::bind(uint16_t port) {
  const sockaddr_in local = SystemAddress({INADDR_ANY, port});
  return CallOutcome(::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local));
}

int UdpSocket::allowBroadcast() {
  return SetOn(fd, SO_BROADCAST);
}

bool UdpSocket::connect(Ipv4Endpoint remote) {
  const sockaddr_in to = SystemAddress(remote);
  return ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
}

void UdpSocket::disconnect() {
  sockaddr_in none{};
  // For a datagram socket, connecting to an AF_UNSPEC address drops the peer set by connect().
  none.sin_family = AF_UNSPEC;
  ::connect(fd, reinterpret_cast<const sockaddr *>(&none), sizeof none);
}

int UdpSocket::close() {
  if (fd < 0)
    return 0;
  const int error = CallOutcome(::close(fd));
  // Reset even after a failure, so that a later close() cannot hit a descriptor number the system
  // has since reused.
  fd = -1;
  return error;
}

int UdpSocket::setReceiveTimeout(std::chrono::milliseconds timeout) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // Split because tv_usec must stay below one second: 1500 ms is 1500000 us, so 1 s and 500000 us.
  // Zero waits without end.
  const timeval value{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  return CallOutcome(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value));
}

SocketIo UdpSocket::sendTo(const char *data, int length, Ipv4Endpoint to, int flags) {
  const sockaddr_in address = SystemAddress(to);
  // A negative length becomes 0 rather than a huge size_t.
  return TransferOutcome(::sendto(fd, data, static_cast<size_t>(std::max(length, 0)),
                                  flags | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

SocketIo UdpSocket::receive(char *buffer, int size, int flags, bool wait,
                            std::optional<Ipv4Endpoint> &sender) {
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // When the time-out passes with no datagram, the error is one IsWouldBlock() accepts, the same
  // as for a receive that does not wait.
  const SocketIo got = TransferOutcome(::recvfrom(
      fd, buffer, static_cast<size_t>(std::max(size, 0)), flags | (wait ? 0 : MSG_DONTWAIT),
      reinterpret_cast<sockaddr *>(&from), &fromLength));
  sender = std::nullopt;
  // from starts zeroed, so its family matches only when the system filled in an IPv4 sender.
  if (got.error == 0 && from.sin_family == AF_INET)
    sender = EndpointOf(from);
  return got;
}

} // namespace kelvaup::platform
