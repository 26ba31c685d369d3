#include "tests/support/OwnBoxPort.h"

#include "core/BoxConstants.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace kelvaup::core;

namespace {

// A new network namespace starts with loopback down.
bool BringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// Once per process: the rest of the test runs in the namespace, and so do the programs it
// starts.
bool EnterOwnNetwork() {
  static const bool entered = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0 && BringLoopbackUp();
  return entered;
}

bool PortFree() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kBoxLinkPort);
  const bool free =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0;
  if (fd >= 0)
    ::close(fd);
  return free;
}

} // namespace

std::optional<std::string> BoxPortUnavailable() {
  if (EnterOwnNetwork() || PortFree())
    return std::nullopt;
  return "UDP port 19286 is in use by another program";
}
