#include "platform/UdpSocket.h"

#include <utility>

// The socket's lifetime is the same on every system; the calls are in UdpSocket_<system>.cpp.

namespace kelvaup::platform {

UdpSocket::~UdpSocket() {
  close();
}

UdpSocket::UdpSocket(UdpSocket &&other) noexcept : fd(std::exchange(other.fd, -1)) {}

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept {
  if (this != &other) {
    close();
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

// -1 is the only value a closed socket holds, on either system.
bool UdpSocket::isOpen() const {
  return fd != -1;
}

} // namespace kelvaup::platform
