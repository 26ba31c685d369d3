#pragma once
// The auto-reset event the protocol engine's wait blocks on (at most kWaitPass per pass); each
// session owns one (its RxEvent).
//
// While the engine blocks here the Qt event loop is not running, so nothing queued as a Qt
// event can wake it. Two things end a wait directly instead:
//  * set(), called by whoever queued received bytes (the serial receive path);
//  * readability of a watched socket or descriptor (the UDP socket while it listens), so a
//    datagram that waits ends the wait without any event being dispatched first.
// A watched one ends every wait for as long as it stays readable: its reader drains it.
// All calls except set() belong to the GUI thread; set() may be called from any thread.

#include <QtGlobal>

#include <vector>

namespace kelvaup::platform {

class ReceiveEvent {
public:
  ReceiveEvent() = default;
  ReceiveEvent(const ReceiveEvent &) = delete;
  ReceiveEvent &operator=(const ReceiveEvent &) = delete;
  ~ReceiveEvent();

  // Makes the event, unsignalled. False when the system's event cannot be made (the caller logs
  // "Error creating kvhandle event"); wait() then still honours the watched ones.
  bool create();
  // Signals the event; false on failure (also when it was never created).
  bool set();
  // True when the event was signalled or a watched one became readable within
  // timeoutMs; a signal is consumed by the wait that sees it (auto-reset).
  bool wait(int timeoutMs);
  // Adds or removes a socket or descriptor (UdpSocket::handle()) whose readability also ends a
  // wait. Unwatch before closing.
  void watch(qintptr handle);
  void unwatch(qintptr handle);
  // Drops the system's event; watched ones are forgotten too.
  void close();

private:
  // The system's event: an eventfd on Linux, a loopback socket that wakes itself on Windows.
  qintptr event = -1;
  std::vector<qintptr> watched;
};

} // namespace kelvaup::platform
