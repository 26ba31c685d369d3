#include "UdpSockUtil.h"

#include "Errors.h"
#include "RxEvent.h"

#include <QDebug>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

bool wouldBlock(int code) {
  return code == EAGAIN || code == EWOULDBLOCK;
}

sockaddr_in endpoint(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Runs a notification handler; nothing may leave it into the Qt event loop.
template <typename F> void guarded(F &&handler) {
  try {
    handler();
  } catch (const SilentAbort &) {
  } catch (const std::exception &e) {
    qWarning("%s", e.what());
  }
}
} // namespace

// The notifiers live as long as the component and only change socket, so a handler that
// stops listening never destroys the notifier that is calling it.
TUdpSockUtil::TUdpSockUtil()
    : readNotifier(std::make_unique<QSocketNotifier>(QSocketNotifier::Read)),
      writeNotifier(std::make_unique<QSocketNotifier>(QSocketNotifier::Write)) {
  QObject::connect(readNotifier.get(), &QSocketNotifier::activated, readNotifier.get(),
                   [this] { HandleReadable(); });
  QObject::connect(writeNotifier.get(), &QSocketNotifier::activated, writeNotifier.get(),
                   [this] { HandleWritable(); });
}

TUdpSockUtil::~TUdpSockUtil() {
  OnReceive = nullptr;
  OnWriteReady = nullptr;
  OnError = nullptr;
  try {
    StopListening();
    CloseSocketHandle(listenSocket);
    CloseSocketHandle(sendSocket);
  } catch (const EUSUError &) {
    // Nobody is left to tell.
  }
}

int TUdpSockUtil::ReportError(int code, const char *api) {
  if (OnError) {
    OnError(code);
    return code;
  }
  throw EUSUError(QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
                      .arg(QString::fromStdString(std::generic_category().message(code)))
                      .arg(code)
                      .arg(QLatin1String(api)));
}

void TUdpSockUtil::FailTransfer(int code, const char *api) {
  ReportError(code, api);
  throw SilentAbort();
}

void TUdpSockUtil::CloseSocketHandle(int &socket) {
  if (socket < 0)
    return;
  if (&socket == &listenSocket) {
    ReleaseNotifiers();
    receiveTimeout = {};
  }
  RxEvent.unwatch(socket);
  const int rc = ::close(socket);
  const int code = errno;
  socket = -1;
  if (rc != 0)
    ReportError(code, "CloseSocket");
}

void TUdpSockUtil::OpenSocket(int &socket, uint16_t port, bool withBroadcast) {
  if (socket >= 0)
    return;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    if (!OnError)
      throw EUSUError(QStringLiteral("Can't create new socket"));
    OnError(errno);
    return;
  }
  // The socket enters its field only once it is fully set up, so a failed bind never leaves
  // an unbound socket behind for the next call to pick up.
  // Every session of this program binds the box link's port: SO_REUSEADDR lets them share it,
  // and each one's connect() to its box (ConnectToBox) has the kernel hand it only its box's
  // datagrams.
  const sockaddr_in local = endpoint(INADDR_ANY, port);
  const int on = 1;
  const char *failedApi = nullptr;
  if (!withBroadcast && ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    failedApi = "SetSockOpt";
  else if (::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
    failedApi = "Bind";
  else if (withBroadcast && ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    failedApi = "SetSockOpt";
  if (failedApi) {
    const int code = errno;
    ::close(s);
    ReportError(code, failedApi);
    return;
  }
  if (!withBroadcast)
    ConnectToBox(s);
  socket = s;
}

void TUdpSockUtil::ConnectToBox(int socket) const {
  const sockaddr_in box = endpoint(remoteAddress, remotePort);
  const bool oneBox = !broadcast && remoteAddress != kAllOnes && remotePort != 0;
  if (oneBox && ::connect(socket, reinterpret_cast<const sockaddr *>(&box), sizeof box) == 0)
    return;
  // No single box, or none reachable (the send reports why): datagrams from anyone again.
  sockaddr_in none{};
  none.sin_family = AF_UNSPEC;
  ::connect(socket, reinterpret_cast<const sockaddr *>(&none), sizeof none);
}

void TUdpSockUtil::RemoteChanged() {
  std::lock_guard guard(lock);
  if (listenSocket >= 0)
    ConnectToBox(listenSocket);
}

void TUdpSockUtil::CloseIfInactive(int &socket) {
  if (closeInactiveSockets && (socket != listenSocket || !listening))
    CloseSocketHandle(socket);
}

void TUdpSockUtil::ReleaseNotifiers() {
  readNotifier->setEnabled(false);
  writeNotifier->setEnabled(false);
  RxEvent.unwatch(listenSocket);
}

void TUdpSockUtil::HandleReadable() {
  // One report per arrival: ReceiveFrom re-arms it, as reading re-arms the read event.
  readNotifier->setEnabled(false);
  if (OnReceive)
    guarded(OnReceive);
}

void TUdpSockUtil::HandleWritable() {
  // A datagram socket is writable nearly always: report once, re-armed by a blocked send.
  writeNotifier->setEnabled(false);
  if (OnWriteReady)
    guarded(OnWriteReady);
}

void TUdpSockUtil::StartListening() {
  std::lock_guard guard(lock);
  listening = false;
  if (localPort == 0) {
    if (!OnError)
      throw EUSUError(QStringLiteral("UDP-Listen mit Port 0 nicht unterstützt!"));
    OnError(EINVAL);
    return;
  }
  OpenSocket(listenSocket, localPort, false);
  if (listenSocket < 0)
    return;
  for (QSocketNotifier *notifier : {readNotifier.get(), writeNotifier.get()}) {
    notifier->setEnabled(false);
    notifier->setSocket(listenSocket);
    notifier->setEnabled(true);
  }
  RxEvent.watch(listenSocket);
  listening = true;
}

void TUdpSockUtil::StopListening() {
  std::lock_guard guard(lock);
  listening = false;
  ReleaseNotifiers();
  CloseIfInactive(listenSocket);
}

void TUdpSockUtil::SetListening(bool value) {
  if (value == listening)
    return;
  if (value)
    StartListening();
  else
    StopListening();
}

void TUdpSockUtil::SetLocalPort(uint16_t value) {
  std::lock_guard guard(lock);
  if (value == localPort)
    return;
  localPort = value;
  const bool wasListening = listening;
  if (wasListening)
    StopListening();
  CloseSocketHandle(listenSocket);
  if (wasListening)
    StartListening();
}

void TUdpSockUtil::SetCloseInactiveSockets(bool value) {
  std::lock_guard guard(lock);
  if (value == closeInactiveSockets)
    return;
  closeInactiveSockets = value;
  CloseIfInactive(listenSocket);
  CloseIfInactive(sendSocket);
}

void TUdpSockUtil::SetBroadcast(bool value) {
  broadcast = value;
  if (value) {
    remoteAddress = kAllOnes;
    remoteHost = QStringLiteral("255.255.255.255");
  }
  RemoteChanged();
}

void TUdpSockUtil::SetRemotePort(uint16_t value) {
  if (value == remotePort)
    return;
  remotePort = value;
  RemoteChanged();
}

void TUdpSockUtil::SetRemoteHost(const QString &value) {
  if (value == remoteHost)
    return;
  if (value == QLatin1String("255.255.255.255")) {
    SetBroadcast(true);
    return;
  }
  remoteHost = value;
  const QByteArray text = value.toLocal8Bit();
  in_addr dotted{};
  if (inet_aton(text.constData(), &dotted) != 0) {
    remoteAddress = ntohl(dotted.s_addr);
    RemoteChanged();
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(text.constData(), nullptr, &hints, &found) == 0 && found) {
    remoteAddress = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    RemoteChanged();
  } else {
    SetBroadcast(true);
  }
}

int TUdpSockUtil::ReceiveFrom(char *buffer, int size, UdpSender &sender, int flags) {
  std::lock_guard guard(lock);
  return Receive(buffer, size, sender, flags | MSG_DONTWAIT);
}

int TUdpSockUtil::ReceiveFromWaiting(char *buffer, int size, UdpSender &sender,
                                     std::chrono::milliseconds wait) {
  std::lock_guard guard(lock);
  if (listenSocket >= 0 && wait != receiveTimeout) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    const timeval timeout{static_cast<time_t>(us / 1000000),
                          static_cast<suseconds_t>(us % 1000000)};
    if (::setsockopt(listenSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
      return Receive(buffer, size, sender, MSG_DONTWAIT); // a block without end is no wait
    receiveTimeout = wait;
  }
  return Receive(buffer, size, sender, 0);
}

int TUdpSockUtil::Receive(char *buffer, int size, UdpSender &sender, int flags) {
  sender = UdpSender{};
  if (listenSocket < 0)
    return 0;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(listenSocket, buffer, static_cast<size_t>(std::max(size, 0)), flags,
                               reinterpret_cast<sockaddr *>(&from), &fromLength);
  const int code = errno;
  // Re-armed only for a handler: the engine reads in its own waits, and a report nobody takes
  // would cost a pass of the event loop and two wake-ups of it per datagram.
  if (listening && OnReceive)
    readNotifier->setEnabled(true);
  if (n < 0) {
    if (wouldBlock(code) || code == ECONNREFUSED || code == EINTR)
      return 0;
    FailTransfer(code, "RecvFrom");
  }
  if (from.sin_family == AF_INET) {
    sender.address = ntohl(from.sin_addr.s_addr);
    sender.port = ntohs(from.sin_port);
  }
  return static_cast<int>(n);
}

int TUdpSockUtil::SendBuffer(const char *data, int length, int flags) {
  std::lock_guard guard(lock);
  int &socket = broadcast ? sendSocket : listenSocket;
  int sent = 0;
  try {
    if (broadcast)
      OpenSocket(sendSocket, 0, true);
    else
      OpenSocket(listenSocket, localPort, false);
    if (socket >= 0) {
      const sockaddr_in to = endpoint(broadcast ? kAllOnes : remoteAddress, remotePort);
      ssize_t n = -1;
      int code = 0;
      // A refusal reported here is about an earlier datagram: reporting it cleared it.
      for (int attempt = 0; attempt < 2 && (attempt == 0 || code == ECONNREFUSED); ++attempt) {
        n = ::sendto(socket, data, static_cast<size_t>(std::max(length, 0)), flags | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr *>(&to), sizeof to);
        code = n < 0 ? errno : 0;
      }
      if (n >= 0)
        sent = static_cast<int>(n);
      else if (wouldBlock(code) && listening && socket == listenSocket)
        writeNotifier->setEnabled(true);
      else if (!wouldBlock(code))
        FailTransfer(code, "SendTo");
    }
  } catch (...) {
    CloseIfInactive(socket);
    throw;
  }
  CloseIfInactive(socket);
  return sent;
}
