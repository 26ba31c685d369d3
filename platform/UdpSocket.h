#pragma once
// One IPv4 datagram socket. Only a receive that is told to wait can block (for the time
// setReceiveTimeout gave); every other call returns at once. Failures are the system's error
// numbers (0: none).

#include "platform/Sockets.h"

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kelvaup::platform {

class UdpSocket {
public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket &&other) noexcept;
  UdpSocket &operator=(UdpSocket &&other) noexcept;
  UdpSocket(const UdpSocket &) = delete;
  UdpSocket &operator=(const UdpSocket &) = delete;

  bool isOpen() const;
  // What Qt's socket notifiers watch; -1 while closed.
  qintptr handle() const;

  int open();
  // Lets other sockets bind the same port (SO_REUSEADDR); before bind().
  int shareAddress();
  // On port (0: one the system picks) of every local address.
  int bind(uint16_t port);
  int allowBroadcast();
  // Sends to and hears only from remote; false when the system refuses.
  bool connect(Ipv4Endpoint remote);
  // Undoes connect(): datagrams from anyone again.
  void disconnect();
  // Returns what the system's close() reported: a failing close still closes.
  int close();
  int setReceiveTimeout(std::chrono::milliseconds timeout);

  // flags: the system's own message flags, added to the call's.
  SocketIo sendTo(const char *data, int length, Ipv4Endpoint to, int flags);
  // One datagram, cut to size, and its IPv4 sender (none when the system names none). wait:
  // block up to the receive time-out instead of returning at once.
  SocketIo receive(char *buffer, int size, int flags, bool wait,
                   std::optional<Ipv4Endpoint> &sender);

private:
  qintptr fd = -1; // the system's socket (a Windows SOCKET does not fit an int)
};

} // namespace kelvaup::platform
