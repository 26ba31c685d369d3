/*
 * Answers the shared socket questions with errno values and the C library's own address parsing
 * and lookup. Both address functions turn the network-order result into host order before
 * returning it.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvaup::platform {

bool IsWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

bool IsInterrupted(int error) {
  return error == EINTR;
}

bool IsRefused(int error) {
  return error == ECONNREFUSED;
}

const int kSocketTimedOut = ETIMEDOUT;
const int kSocketNotConnected = ENOTCONN;
const int kSocketInvalidArgument = EINVAL;

std::optional<uint32_t> Ipv4FromText(const QString &text, Ipv4Form form) {
  const QByteArray bytes = text.toLocal8Bit();
  in_addr address{};
  const bool read = form == Ipv4Form::Strict
                        ? ::inet_pton(AF_INET, bytes.constData(), &address) == 1
                        : ::inet_aton(bytes.constData(), &address) != 0;
  if (!read)
    return std::nullopt;
  return ntohl(address.s_addr);
}

std::optional<uint32_t> ResolveIpv4(const QString &name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &found) != 0 || !found)
    return std::nullopt;
  // Copied out before freeaddrinfo releases the list that holds it.
  const uint32_t address =
      ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return address;
}

} // namespace kelvaup::platform
