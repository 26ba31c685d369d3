#include "platform/SocketWait.h"

#include <winsock2.h>

namespace kelvaup::platform {

bool SocketReadyWithin(qintptr socket, SocketNeed need, std::chrono::milliseconds within) {
  fd_set watched;
  FD_ZERO(&watched);
  FD_SET(SOCKET(socket), &watched);
  fd_set failed = watched; // a failed connect shows here, not as writable
  const auto ms = within.count();
  timeval limit{long(ms / 1000), long(ms % 1000) * 1000};
  const int rc = ::select(0, need == SocketNeed::Read ? &watched : nullptr,
                          need == SocketNeed::Write ? &watched : nullptr, &failed, &limit);
  // An error of the wait itself: the library's next call tells it.
  return rc != 0;
}

} // namespace kelvaup::platform
