#pragma once
// One non-blocking IPv4 TCP connection, for a client that polls it. No call blocks longer than
// the wait it is given; failures are the system's error numbers.

#include "platform/Sockets.h"

#include <QtGlobal>

#include <cstdint>

namespace kelvaup::platform {

class TcpSocket {
public:
  // What wait() listens for and reports. PeerClosed and Failed are reported unasked.
  enum Event : unsigned {
    Readable = 1,
    Writable = 2,
    PeerClosed = 4, // the peer ended its side (or the connection is gone)
    Failed = 8,     // the socket holds an error: pendingError() tells it
  };
  // How a connection attempt started.
  struct Start {
    bool pending = false; // it completes later: wait for Writable, then ask pendingError()
    int error = 0;        // it failed at once; the socket is closed again
  };

  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket &) = delete;
  TcpSocket &operator=(const TcpSocket &) = delete;

  bool isOpen() const;
  // Opens the socket, binds it to localAddress (0: any) on a port the system picks and starts
  // connecting to remote.
  Start connect(uint32_t localAddress, Ipv4Endpoint remote);
  // The socket's error, taken from it (0: none).
  int pendingError() const;
  // The events of those asked for (a mask of Event) that the socket shows within waitMs; 0 when
  // none did.
  unsigned wait(unsigned events, int waitMs) const;
  // Hands the stack what it takes at once. more: further data follows at once, so the stack
  // may fill whole segments before sending.
  SocketIo send(const char *data, qint64 count, bool more);
  // What is there, up to size bytes; 0 bytes without error: the peer ended the connection.
  SocketIo receive(char *buffer, qint64 size);
  // Bytes received and not yet read; 0 when closed or when it cannot be told.
  int bytesWaiting() const;
  void close();

private:
  qintptr fd = -1; // the system's socket (a Windows SOCKET does not fit an int)
};

} // namespace kelvaup::platform
