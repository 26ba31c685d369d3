#pragma once
// TUdpSockUtil: the one UDP datagram socket of the box link. It binds a local port, sends to a
// configured remote host and port (or as broadcast) and receives without blocking, or blocking
// for a bounded time where the caller waits for nothing else.
//
// The socket is platform/UdpSocket: every call but ReceiveFromWaiting is made without waiting;
// only ReceiveFromWaiting blocks, for the socket's receive time-out.
// While listening, the socket is watched by the receive event it wakes (Wakes), so a waiting
// datagram ends the engine's wait at once; Qt socket notifiers deliver OnReceive (once per arrival,
// re-armed by the next ReceiveFrom) and OnWriteReady (once after listening starts and again after a
// send that would have blocked). While OnReceive is unassigned, ReceiveFrom does not re-arm the
// report: assign it before the reads whose next arrival it should hear of.
//
// Errors: error codes are the system's errno values. A failing call reports its code to
// OnError when it is assigned, otherwise throws EUSUError. ReceiveFrom and SendBuffer go one
// step further: after OnError has returned they throw SilentAbort (core/Errors.h), so a
// receive or send error inside the engine's wait unwinds that wait and the running command
// fails; catch SilentAbort at the job or handler boundary and drop it. Errors that arrive
// with a datagram surface in the next ReceiveFrom, never inside a Qt slot. Whatever OnReceive
// or OnWriteReady throws stops at the notification: SilentAbort quietly, others as a warning.
// A would-block is never an error: ReceiveFrom returns 0 when nothing waits, SendBuffer 0.
//
// Several sessions (windows, kelvaup-cli processes) share the listening port: it is bound with
// SO_REUSEADDR and connected to the remote host and port once both are known, so the kernel
// gives each socket only its box's datagrams. A connected socket hears of a datagram the box's
// port refused (ICMP); an unconnected one never does, and neither does this component.

#include "platform/UdpSocket.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class QSocketNotifier;

namespace kelvaup::platform {
class ReceiveEvent;
} // namespace kelvaup::platform

namespace kelvaup::net {

// The component's own failure, raised only when OnError is not assigned.
class EUSUError : public std::runtime_error {
public:
  explicit EUSUError(const QString &text) : std::runtime_error(text.toStdString()), message(text) {}
  QString message;
};

// Where a received datagram came from; all ones and port 0 when nothing was received.
struct UdpSender {
  uint32_t address = 0xFFFFFFFF; // IPv4 address in host byte order (as QHostAddress takes it)
  uint16_t port = 0;
};

class TUdpSockUtil {
public:
  TUdpSockUtil();
  TUdpSockUtil(const TUdpSockUtil &) = delete;
  TUdpSockUtil &operator=(const TUdpSockUtil &) = delete;
  ~TUdpSockUtil();

  // Events; plain stores. OnError gets the errno value of the failing call.
  std::function<void()> OnReceive;
  std::function<void()> OnWriteReady;
  std::function<void(int code)> OnError;

  uint16_t LocalPort() const { return localPort; }
  void SetLocalPort(uint16_t value);
  bool CloseInactiveSockets() const { return closeInactiveSockets; }
  void SetCloseInactiveSockets(bool value);
  QString RemoteHost() const { return remoteHost; }
  // A dotted address, or a host name resolved once here; a name that does not resolve
  // switches to broadcast for good.
  void SetRemoteHost(const QString &value);
  // The remote host as an address value (host byte order); all ones is broadcast.
  void SetRemoteAddress(uint32_t address);
  // The resolved RemoteHost in host byte order; all ones in broadcast mode or with no host.
  uint32_t RemoteAddress() const { return remoteAddress; }
  uint16_t RemotePort() const { return remotePort; }
  void SetRemotePort(uint16_t value);
  bool Broadcast() const { return broadcast; }
  void SetBroadcast(bool value);
  bool Listening() const { return listening; }
  void SetListening(bool value);
  // Waits that block on event end when a datagram waits; the listening socket is watched by it.
  // Given once, before listening starts.
  void Wakes(platform::ReceiveEvent &event) { wake = &event; }

  // Opens and binds the listening socket on LocalPort (all local addresses) and registers it
  // for notifications. LocalPort 0 is refused: OnError(EINVAL), or EUSUError
  // "UDP-Listen mit Port 0 nicht unterstützt!". Listening() tells whether it worked.
  void StartListening();
  void StopListening();

  // One datagram: the count of bytes stored (a longer datagram is cut to size), or 0 when none
  // waits or the listening socket is closed. The sender is reported so that the caller can
  // drop datagrams that do not come from the box.
  int ReceiveFrom(char *buffer, int size, UdpSender &sender, int flags = 0);
  // ReceiveFrom that waits up to `wait` for a datagram, in one system call (one receive with a
  // timeout instead of a poll and a receive: an engine waiting for the box's reply over UDP
  // alone runs a round trip in as few calls as a plain client).
  int ReceiveFromWaiting(char *buffer, int size, UdpSender &sender, std::chrono::milliseconds wait);
  // Sends one datagram to RemoteAddress:RemotePort (255.255.255.255 in broadcast mode) from
  // the listening socket, which is opened here when needed. Bytes sent; 0 on a would-block.
  int SendBuffer(const char *data, int length, int flags = 0);

private:
  // OnError(code) and code back, or EUSUError when OnError is not assigned.
  int ReportError(int code, const char *api);
  void CloseSocketHandle(platform::UdpSocket &socket);
  void OpenSocket(platform::UdpSocket &socket, uint16_t port, bool withBroadcast);
  // Connects the bound socket to RemoteAddress:RemotePort, or dissolves the connection when
  // there is no single remote (broadcast, no host or port yet) or it cannot be reached.
  void ConnectToBox(platform::UdpSocket &socket) const;
  void RemoteChanged();
  void CloseIfInactive(platform::UdpSocket &socket);
  void ReleaseNotifiers();
  void HandleReadable();
  void HandleWritable();
  [[noreturn]] void FailTransfer(int code, const char *api);
  int Receive(char *buffer, int size, UdpSender &sender, int flags, bool wait);

  std::recursive_mutex lock;
  platform::UdpSocket listenSocket;
  uint16_t localPort = 0;
  std::unique_ptr<QSocketNotifier> readNotifier;
  std::unique_ptr<QSocketNotifier> writeNotifier;
  bool listening = false;
  platform::UdpSocket sendSocket;
  bool broadcast = false;
  QString remoteHost;
  uint32_t remoteAddress = 0xFFFFFFFF;
  uint16_t remotePort = 0;
  bool closeInactiveSockets = false;
  std::chrono::milliseconds receiveTimeout{0}; // SO_RCVTIMEO of listenSocket, 0: none set
  platform::ReceiveEvent *wake = nullptr;
};

} // namespace kelvaup::net
