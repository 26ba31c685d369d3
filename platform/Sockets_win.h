#pragma once
// For the Winsock socket wrappers only: Winsock started once, the system's socket address of an
// endpoint and back, a call's outcome in the wrappers' terms, and a socket's readiness within a
// time.

#include "platform/Sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <optional>

namespace kelvaup::platform {

// Starts Winsock on first use; every socket call comes after it.
void EnsureWinsock();

inline sockaddr_in SystemAddress(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

inline Ipv4Endpoint EndpointOf(const sockaddr_in &address) {
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// A transfer's count, or WSAGetLastError() when the call failed.
inline SocketIo TransferOutcome(int bytes) {
  return bytes != SOCKET_ERROR ? SocketIo{bytes, 0} : SocketIo{0, WSAGetLastError()};
}

// 0 for a call that succeeded, else WSAGetLastError().
inline int CallOutcome(int rc) {
  return rc == 0 ? 0 : WSAGetLastError();
}

// A new IPv4 socket of type that no child process inherits and whose calls never block (waits
// are made with select()); INVALID_SOCKET with the error number in error when it cannot be made.
SOCKET OpenNonBlocking(int type, int &error);

// Whether socket is readable (a datagram, data, the end of a stream or an error waits) within
// timeoutMs; none waits without end.
bool ReadableWithin(SOCKET socket, std::optional<int> timeoutMs);

} // namespace kelvaup::platform
