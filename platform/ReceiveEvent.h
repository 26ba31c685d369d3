#pragma once
// The auto-reset event the protocol engine's wait blocks on (at most kWaitPass per pass); each
// session owns one (its RxEvent).
//
// While the engine blocks here the Qt event loop is not running, so nothing queued as a Qt
// event can wake it. Two things end a wait directly instead:
//  * set(), called by whoever queued received bytes (the serial receive path);
//  * readability of a watched descriptor (the UDP socket while it listens), so a datagram
//    that waits ends the wait without any event being dispatched first.
// A watched descriptor ends every wait for as long as it stays readable: its reader drains it.
// All calls except set() belong to the GUI thread; set() may be called from any thread.

#include <vector>

namespace kelvaup::platform {

class ReceiveEvent {
public:
  ReceiveEvent() = default;
  ReceiveEvent(const ReceiveEvent &) = delete;
  ReceiveEvent &operator=(const ReceiveEvent &) = delete;
  ~ReceiveEvent();

  // Makes the event, unsignalled. False when the eventfd cannot be made (the caller logs
  // "Error creating kvhandle event"); wait() then still honours the watched descriptors.
  bool create();
  // Signals the event; false on failure (also when it was never created).
  bool set();
  // True when the event was signalled or a watched descriptor became readable within
  // timeoutMs; a signal is consumed by the wait that sees it (auto-reset).
  bool wait(int timeoutMs);
  // Adds or removes a descriptor whose readability also ends a wait. Unwatch before closing.
  void watch(int fd);
  void unwatch(int fd);
  // Drops the eventfd; watched descriptors are forgotten too.
  void close();

private:
  int eventFd = -1;
  std::vector<int> watched;
};

} // namespace kelvaup::platform
