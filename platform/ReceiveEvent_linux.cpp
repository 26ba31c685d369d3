#include "platform/ReceiveEvent.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvaup::platform {

ReceiveEvent::~ReceiveEvent() {
  close();
}

bool ReceiveEvent::create() {
  if (eventFd < 0)
    eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return eventFd >= 0;
}

bool ReceiveEvent::set() {
  if (eventFd < 0)
    return false;
  const uint64_t one = 1;
  return ::write(eventFd, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

bool ReceiveEvent::wait(int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(watched.size() + 1);
  if (eventFd >= 0)
    fds.push_back({eventFd, POLLIN, 0});
  for (int fd : watched)
    fds.push_back({fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), std::max(timeoutMs, 0)) <= 0)
    return false;
  bool woken = false;
  for (const pollfd &p : fds) {
    if (p.revents & (POLLIN | POLLERR | POLLHUP))
      woken = true;
  }
  if (eventFd >= 0 && (fds.front().revents & POLLIN)) {
    uint64_t count = 0; // reading the counter resets it: auto-reset
    [[maybe_unused]] const ssize_t n = ::read(eventFd, &count, sizeof count);
  }
  return woken;
}

void ReceiveEvent::watch(int fd) {
  if (fd >= 0 && std::find(watched.begin(), watched.end(), fd) == watched.end())
    watched.push_back(fd);
}

void ReceiveEvent::unwatch(int fd) {
  std::erase(watched, fd);
}

void ReceiveEvent::close() {
  watched.clear();
  if (eventFd >= 0)
    ::close(eventFd);
  eventFd = -1;
}

} // namespace kelvaup::platform
