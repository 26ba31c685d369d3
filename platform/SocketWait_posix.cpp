#include "platform/SocketWait.h"

#include <poll.h>

#include <cerrno>

namespace kelvaup::platform {

bool SocketReadyWithin(qintptr socket, SocketNeed need, std::chrono::milliseconds within) {
  pollfd watched{int(socket), short(need == SocketNeed::Read ? POLLIN : POLLOUT), 0};
  const auto until = std::chrono::steady_clock::now() + within;
  // A signal cuts the wait short: it goes on for what is left of the time, so it stays bounded.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int rc = ::poll(&watched, 1, int(std::max<qint64>(left.count(), 0)));
    if (rc >= 0)
      return rc > 0;
    if (errno != EINTR)
      return true; // an error of the wait itself: the library's next call tells it
    if (left.count() <= 0)
      return false;
  }
}

} // namespace kelvaup::platform
