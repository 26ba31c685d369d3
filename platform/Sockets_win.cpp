#include "platform/Sockets.h"

#include "platform/Sockets_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace kelvaup::platform {

void EnsureWinsock() {
  // Never cleaned up: sockets may be closed by destructors of statics until the very end.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

SOCKET OpenNonBlocking(int type, int &error) {
  EnsureWinsock();
  // Overlapped, as socket() makes them, and private to this process.
  const SOCKET s =
      WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return s;
  }
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    error = WSAGetLastError();
    closesocket(s);
    return INVALID_SOCKET;
  }
  error = 0;
  return s;
}

bool ReadableWithin(SOCKET socket, std::optional<int> timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval limit{};
  if (timeoutMs) {
    limit.tv_sec = *timeoutMs / 1000;
    limit.tv_usec = *timeoutMs % 1000 * 1000;
  }
  return select(0, &readable, nullptr, nullptr, timeoutMs ? &limit : nullptr) > 0;
}

bool IsWouldBlock(int error) {
  return error == WSAEWOULDBLOCK;
}

bool IsInterrupted(int error) {
  return error == WSAEINTR;
}

// Windows reports an ICMP port unreachable for an earlier datagram as a reset on the next call.
bool IsRefused(int error) {
  return error == WSAECONNRESET;
}

const int kSocketTimedOut = WSAETIMEDOUT;
const int kSocketNotConnected = WSAENOTCONN;
const int kSocketInvalidArgument = WSAEINVAL;

std::optional<uint32_t> Ipv4FromText(const QString &text, Ipv4Form form) {
  const QByteArray bytes = text.toLocal8Bit();
  if (form == Ipv4Form::Strict) {
    in_addr address{};
    if (inet_pton(AF_INET, bytes.constData(), &address) != 1)
      return std::nullopt;
    return ntohl(address.s_addr);
  }
  const unsigned long address = inet_addr(bytes.constData());
  if (address != INADDR_NONE)
    return ntohl(address);
  // inet_addr's answer for text it cannot read is also that of 255.255.255.255.
  if (Ipv4FromText(text, Ipv4Form::Strict) == 0xFFFFFFFF)
    return 0xFFFFFFFF;
  return std::nullopt;
}

std::optional<uint32_t> ResolveIpv4(const QString &name) {
  EnsureWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &found) != 0 || !found)
    return std::nullopt;
  const uint32_t address =
      ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

} // namespace kelvaup::platform
