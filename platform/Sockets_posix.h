#pragma once
// For the POSIX socket wrappers only: the system's socket address of an endpoint and back, and
// a call's outcome in the wrappers' terms.

#include "platform/Sockets.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/types.h>

namespace kelvaup::platform {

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

// A transfer's count, or errno when the call failed.
inline SocketIo TransferOutcome(ssize_t bytes) {
  return bytes >= 0 ? SocketIo{bytes, 0} : SocketIo{0, errno};
}

// 0 for a call that succeeded, else errno.
inline int CallOutcome(int rc) {
  return rc == 0 ? 0 : errno;
}

} // namespace kelvaup::platform
