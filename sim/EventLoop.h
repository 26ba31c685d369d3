#pragma once
// One thread, one poll(): descriptors and timers. Handlers run one after another, so the box's
// state machines need no locks and behave the same on every run.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class EventLoop {
public:
  using TimerId = uint64_t;

  static int64_t nowMs();

  // Runs fn once after ms milliseconds (0: on the next pass).
  TimerId after(int64_t ms, std::function<void()> fn);
  void cancel(TimerId id);

  // events() is asked before every poll (0: not watched this pass); handler gets the revents.
  void watch(int fd, std::function<short()> events, std::function<void(short)> handler);
  void unwatch(int fd);

  // Until stop().
  void run();
  void stop() { running_ = false; }

private:
  struct Watch {
    std::function<short()> events;
    std::function<void(short)> handler;
  };
  void runDueTimers();
  int pollTimeout() const;

  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, int64_t> deadlines_;
  std::map<int, Watch> watches_;
  TimerId nextId_ = 1;
  bool running_ = false;
};
