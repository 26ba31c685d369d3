#include "platform/TcpSocket.h"

#include "platform/Sockets_win.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

namespace kelvaup::platform {

namespace {

SOCKET Native(qintptr fd) {
  return static_cast<SOCKET>(fd);
}

// A look at the receive queue that takes nothing: got is 1 while data waits, 0 at the end of
// the stream, SOCKET_ERROR with error set otherwise (a would-block while nothing waits).
struct Peeked {
  int got = 0;
  int error = 0;
};

Peeked Peek(SOCKET s) {
  char byte;
  const int got = recv(s, &byte, 1, MSG_PEEK);
  return {got, got == SOCKET_ERROR ? WSAGetLastError() : 0};
}

bool IsBroken(const Peeked &peeked) {
  return peeked.error != 0 && !IsWouldBlock(peeked.error);
}

} // namespace

TcpSocket::~TcpSocket() {
  close();
}

bool TcpSocket::isOpen() const {
  return fd != -1;
}

TcpSocket::Start TcpSocket::connect(uint32_t localAddress, Ipv4Endpoint remote) {
  close();
  int error = 0;
  const SOCKET s = OpenNonBlocking(SOCK_STREAM, error);
  if (s == INVALID_SOCKET)
    return {false, error};
  fd = static_cast<qintptr>(s);
  const sockaddr_in local = SystemAddress({localAddress, 0});
  const sockaddr_in to = SystemAddress(remote);
  int result = ::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local);
  if (result == 0)
    result = ::connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  if (result == 0)
    return {};
  error = WSAGetLastError();
  // A non-blocking connect that goes on in the background says would-block on Windows.
  if (error == WSAEWOULDBLOCK)
    return {true, 0};
  close();
  return {false, error};
}

int TcpSocket::pendingError() const {
  int error = 0;
  int length = sizeof error;
  getsockopt(Native(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
  if (error != 0)
    return error;
  // Winsock keeps a reset of an established connection out of SO_ERROR; the receive queue
  // still tells it.
  const Peeked peeked = Peek(Native(fd));
  return IsBroken(peeked) ? peeked.error : 0;
}

unsigned TcpSocket::wait(unsigned events, int waitMs) const {
  const SOCKET s = Native(fd);
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  // The end of the stream shows only as readability, so PeerClosed is heard only with
  // Readable or itself asked: data waiting to be read must not end a wait for Writable.
  if (events & (Readable | PeerClosed))
    FD_SET(s, &readable);
  if (events & Writable)
    FD_SET(s, &writable);
  // A connection attempt that failed shows here, not as writability.
  FD_SET(s, &failed);
  const int ms = std::max(waitMs, 0);
  timeval limit{ms / 1000, ms % 1000 * 1000};
  if (select(0, &readable, &writable, &failed, &limit) <= 0)
    return 0;
  unsigned shown = (FD_ISSET(s, &writable) ? Writable : 0u) | (FD_ISSET(s, &failed) ? Failed : 0u);
  if (FD_ISSET(s, &readable)) {
    const Peeked peeked = Peek(s);
    shown |= (events & Readable) ? Readable : 0u;
    shown |= peeked.got == 0 ? PeerClosed : 0u;
    shown |= IsBroken(peeked) ? PeerClosed | Failed : 0u;
  }
  return shown;
}

SocketIo TcpSocket::send(const char *data, qint64 count, bool more) {
  // Winsock has no flag for "more follows"; Nagle's algorithm fills the segments instead.
  (void)more;
  return TransferOutcome(
      ::send(Native(fd), data, static_cast<int>(std::min<qint64>(count, INT_MAX)), 0));
}

SocketIo TcpSocket::receive(char *buffer, qint64 size) {
  return TransferOutcome(
      ::recv(Native(fd), buffer, static_cast<int>(std::min<qint64>(size, INT_MAX)), 0));
}

int TcpSocket::bytesWaiting() const {
  u_long count = 0;
  if (fd == -1 || ioctlsocket(Native(fd), FIONREAD, &count) != 0)
    return 0;
  return static_cast<int>(std::min<u_long>(count, INT_MAX));
}

void TcpSocket::close() {
  if (fd != -1)
    closesocket(Native(fd));
  fd = -1;
}

} // namespace kelvaup::platform
