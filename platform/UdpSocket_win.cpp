#include "platform/UdpSocket.h"

#include "platform/Sockets_win.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

// The socket never blocks: Qt's socket notifiers make it non-blocking anyway (WSAAsyncSelect),
// so a receive told to wait waits with select() for the time setReceiveTimeout gave, which the
// socket keeps as its SO_RCVTIMEO.

namespace kelvaup::platform {

namespace {

SOCKET Native(qintptr fd) {
  return static_cast<SOCKET>(fd);
}

int SetOn(qintptr fd, int option) {
  const BOOL on = TRUE;
  return CallOutcome(
      setsockopt(Native(fd), SOL_SOCKET, option, reinterpret_cast<const char *>(&on), sizeof on));
}

// The receive time-out in milliseconds; none for 0, which waits without end as on a blocking
// socket.
std::optional<int> ReceiveTimeoutOf(qintptr fd) {
  DWORD ms = 0;
  int length = sizeof ms;
  getsockopt(Native(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char *>(&ms), &length);
  if (ms == 0)
    return std::nullopt;
  return static_cast<int>(std::min<DWORD>(ms, INT_MAX));
}

} // namespace

qintptr UdpSocket::handle() const {
  return fd;
}

int UdpSocket::open() {
  close();
  int error = 0;
  const SOCKET s = OpenNonBlocking(SOCK_DGRAM, error);
  fd = s == INVALID_SOCKET ? -1 : static_cast<qintptr>(s);
  return error;
}

int UdpSocket::shareAddress() {
  return SetOn(fd, SO_REUSEADDR);
}

int UdpSocket::bind(uint16_t port) {
  const sockaddr_in local = SystemAddress({INADDR_ANY, port});
  return CallOutcome(::bind(Native(fd), reinterpret_cast<const sockaddr *>(&local), sizeof local));
}

int UdpSocket::allowBroadcast() {
  return SetOn(fd, SO_BROADCAST);
}

bool UdpSocket::connect(Ipv4Endpoint remote) {
  const sockaddr_in to = SystemAddress(remote);
  return ::connect(Native(fd), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
}

void UdpSocket::disconnect() {
  // Winsock dissolves a datagram socket's connection on a connect to the all-zero address.
  sockaddr_in none{};
  none.sin_family = AF_INET;
  ::connect(Native(fd), reinterpret_cast<const sockaddr *>(&none), sizeof none);
}

int UdpSocket::close() {
  if (fd == -1)
    return 0;
  const int error = CallOutcome(closesocket(Native(fd)));
  fd = -1;
  return error;
}

int UdpSocket::setReceiveTimeout(std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
  return CallOutcome(setsockopt(Native(fd), SOL_SOCKET, SO_RCVTIMEO,
                                reinterpret_cast<const char *>(&ms), sizeof ms));
}

SocketIo UdpSocket::sendTo(const char *data, int length, Ipv4Endpoint to, int flags) {
  const sockaddr_in address = SystemAddress(to);
  return TransferOutcome(::sendto(Native(fd), data, std::max(length, 0), flags,
                                  reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

SocketIo UdpSocket::receive(char *buffer, int size, int flags, bool wait,
                            std::optional<Ipv4Endpoint> &sender) {
  const auto receiveOnce = [&] {
    sockaddr_in from{};
    int fromLength = sizeof from;
    SocketIo got = TransferOutcome(::recvfrom(Native(fd), buffer, std::max(size, 0), flags,
                                              reinterpret_cast<sockaddr *>(&from), &fromLength));
    // Winsock fills the buffer with the datagram's start and calls the rest an error: a
    // datagram cut to size, as the header promises.
    if (got.error == WSAEMSGSIZE)
      got = {std::max(size, 0), 0};
    sender = std::nullopt;
    if (got.error == 0 && from.sin_family == AF_INET)
      sender = EndpointOf(from);
    return got;
  };
  const SocketIo first = receiveOnce();
  if (!wait || !IsWouldBlock(first.error))
    return first;
  // Nothing within the time-out is a would-block, as a blocking receive's time-out is elsewhere.
  if (!ReadableWithin(Native(fd), ReceiveTimeoutOf(fd)))
    return {0, WSAEWOULDBLOCK};
  return receiveOnce();
}

} // namespace kelvaup::platform
