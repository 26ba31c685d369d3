/*
 * Runs timers and descriptor handlers on the calling thread. Each pass of run() asks the watches
 * for their events, polls no longer than the next timer allows, calls the ready handlers and then
 * the due timers. A timer lives in two maps, one ordered by deadline for running and one by id for
 * cancelling, and they must change together.
 */
#include "sim/EventLoop.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

int64_t EventLoop::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

EventLoop::TimerId EventLoop::after(int64_t ms, std::function<void()> fn) {
  const TimerId id = nextId_++;
  const int64_t deadline = nowMs() + (ms > 0 ? ms : 0);
  // The id in the key keeps timers with equal deadlines apart and runs them in the order they were
  // added.
  timers_.emplace(std::make_pair(deadline, id), std::move(fn));
  deadlines_.emplace(id, deadline);
  return id;
}

void EventLoop::cancel(TimerId id) {
  const auto found = deadlines_.find(id);
  // An id that has already run or been cancelled is ignored, so callers need not track that.
  if (found == deadlines_.end())
    return;
  timers_.erase(std::make_pair(found->second, id));
  deadlines_.erase(found);
}

void EventLoop::watch(int fd, std::function<short()> events, std::function<void(short)> handler) {
  watches_[fd] = Watch{std::move(events), std::move(handler)};
}

void EventLoop::unwatch(int fd) {
  watches_.erase(fd);
}

void EventLoop::runDueTimers() {
  const int64_t now = nowMs();
  // Timers added by a handler wait for the next pass, so a zero-delay chain cannot starve I/O.
  std::vector<std::pair<int64_t, TimerId>> due;
  for (const auto &entry : timers_) {
    if (entry.first.first > now)
      break;
    due.push_back(entry.first);
  }
  for (const auto &key : due) {
    const auto found = timers_.find(key);
    if (found == timers_.end())
      continue; // cancelled by an earlier handler of this pass
    // Taken out before the call, so the handler may add or cancel timers, itself included.
    std::function<void()> fn = std::move(found->second);
    timers_.erase(found);
    deadlines_.erase(key.second);
    fn();
    if (!running_)
      return;
  }
}

int EventLoop::pollTimeout() const {
  constexpr int kMaxWaitMs = 1000;
  if (timers_.empty())
    return kMaxWaitMs;
  const int64_t wait = timers_.begin()->first.first - nowMs();
  // 2500 ms left waits 1000; 5 ms overdue waits 0, since a negative timeout would make poll()
  // block indefinitely.
  return wait <= 0 ? 0 : static_cast<int>(wait < kMaxWaitMs ? wait : kMaxWaitMs);
}

void EventLoop::run() {
  running_ = true;
  while (running_) {
    std::vector<pollfd> fds;
    for (const auto &[fd, w] : watches_) {
      const short events = w.events();
      if (events)
        fds.push_back(pollfd{fd, events, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), pollTimeout());
    if (ready < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "poll");
    for (const pollfd &p : fds) {
      if (!running_)
        return;
      if (p.revents == 0)
        continue;
      // Looked up again because an earlier handler of this pass may have unwatched the descriptor.
      const auto found = watches_.find(p.fd);
      if (found != watches_.end()) {
        const auto handler = found->second.handler; // the handler may unwatch itself
        handler(p.revents);
      }
    }
    if (running_)
      runDueTimers();
  }
}
