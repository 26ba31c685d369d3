/*
 * Puts an eventfd counter and the watched descriptors into one poll() set, rebuilt for each wait,
 * so a signal and arriving data end the same call.
 */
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
  // A second create() keeps the existing event and its pending signal.
  if (event < 0)
    event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return event >= 0;
}

bool ReceiveEvent::set() {
  if (event < 0)
    return false;
  const uint64_t one = 1;
  return ::write(static_cast<int>(event), &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

bool ReceiveEvent::wait(int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(watched.size() + 1);
  if (event >= 0)
    fds.push_back({static_cast<int>(event), POLLIN, 0});
  for (qintptr fd : watched)
    fds.push_back({static_cast<int>(fd), POLLIN, 0});
  // A negative timeout becomes 0, because poll() would take it as waiting forever.
  if (::poll(fds.data(), fds.size(), std::max(timeoutMs, 0)) <= 0)
    return false;
  bool woken = false;
  for (const pollfd &p : fds) {
    if (p.revents & (POLLIN | POLLERR | POLLHUP))
      woken = true;
  }
  // The event is pushed first, so front() is its entry only while event is valid. Three set()
  // calls before a wait leave the counter at 3, and one read clears it.
  if (event >= 0 && (fds.front().revents & POLLIN)) {
    uint64_t count = 0; // reading the counter resets it: auto-reset
    [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(event), &count, sizeof count);
  }
  return woken;
}

void ReceiveEvent::watch(qintptr fd) {
  if (fd >= 0 && std::find(watched.begin(), watched.end(), fd) == watched.end())
    watched.push_back(fd);
}

void ReceiveEvent::unwatch(qintptr fd) {
  std::erase(watched, fd);
}

void ReceiveEvent::close() {
  watched.clear();
  if (event >= 0)
    ::close(static_cast<int>(event));
  event = -1;
}

} // namespace kelvaup::platform
