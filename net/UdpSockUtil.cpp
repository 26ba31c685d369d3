#include "net/UdpSockUtil.h"

#include "core/Errors.h"
#include "core/Ipv4Address.h"
#include "platform/ReceiveEvent.h"

#include <QDebug>
#include <QSocketNotifier>

#include <optional>
#include <utility>

namespace kelvaup::net {

using core::DottedIpv4;
using core::SilentAbort;
using platform::Ipv4Endpoint;
using platform::Ipv4Form;
using platform::Ipv4FromText;
using platform::IsInterrupted;
using platform::IsRefused;
using platform::IsWouldBlock;
using platform::kSocketInvalidArgument;
using platform::ResolveIpv4;
using platform::SocketIo;
using platform::UdpSocket;

namespace {
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// The receive event takes the socket as the system names it.
qintptr Watched(const UdpSocket &socket) {
  return socket.handle();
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
                      .arg(qt_error_string(code))
                      .arg(code)
                      .arg(QLatin1String(api)));
}

void TUdpSockUtil::FailTransfer(int code, const char *api) {
  ReportError(code, api);
  throw SilentAbort();
}

void TUdpSockUtil::CloseSocketHandle(UdpSocket &socket) {
  if (!socket.isOpen())
    return;
  if (&socket == &listenSocket) {
    ReleaseNotifiers();
    receiveTimeout = {};
  }
  if (wake)
    wake->unwatch(Watched(socket));
  if (const int code = socket.close(); code != 0)
    ReportError(code, "CloseSocket");
}

void TUdpSockUtil::OpenSocket(UdpSocket &socket, uint16_t port, bool withBroadcast) {
  if (socket.isOpen())
    return;
  UdpSocket s;
  if (const int code = s.open(); code != 0) {
    if (!OnError)
      throw EUSUError(QStringLiteral("Can't create new socket"));
    OnError(code);
    return;
  }
  // The socket enters its field only once it is fully set up, so a failed bind never leaves
  // an unbound socket behind for the next call to pick up.
  // Every session of this program binds the box link's port: SO_REUSEADDR lets them share it,
  // and each one's connect() to its box (ConnectToBox) has the kernel hand it only its box's
  // datagrams.
  int code = 0;
  const char *failedApi = nullptr;
  if (!withBroadcast && (code = s.shareAddress()) != 0)
    failedApi = "SetSockOpt";
  else if ((code = s.bind(port)) != 0)
    failedApi = "Bind";
  else if (withBroadcast && (code = s.allowBroadcast()) != 0)
    failedApi = "SetSockOpt";
  if (failedApi) {
    s.close();
    ReportError(code, failedApi);
    return;
  }
  if (!withBroadcast)
    ConnectToBox(s);
  socket = std::move(s);
}

void TUdpSockUtil::ConnectToBox(UdpSocket &socket) const {
  const bool oneBox = !broadcast && remoteAddress != kAllOnes && remotePort != 0;
  if (oneBox && socket.connect({remoteAddress, remotePort}))
    return;
  // No single box, or none reachable (the send reports why): datagrams from anyone again.
  socket.disconnect();
}

void TUdpSockUtil::RemoteChanged() {
  std::lock_guard guard(lock);
  if (listenSocket.isOpen())
    ConnectToBox(listenSocket);
}

void TUdpSockUtil::CloseIfInactive(UdpSocket &socket) {
  if (closeInactiveSockets && (&socket != &listenSocket || !listening))
    CloseSocketHandle(socket);
}

void TUdpSockUtil::ReleaseNotifiers() {
  readNotifier->setEnabled(false);
  writeNotifier->setEnabled(false);
  if (wake)
    wake->unwatch(Watched(listenSocket));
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
    OnError(kSocketInvalidArgument);
    return;
  }
  OpenSocket(listenSocket, localPort, false);
  if (!listenSocket.isOpen())
    return;
  for (QSocketNotifier *notifier : {readNotifier.get(), writeNotifier.get()}) {
    notifier->setEnabled(false);
    notifier->setSocket(listenSocket.handle());
    notifier->setEnabled(true);
  }
  if (wake)
    wake->watch(Watched(listenSocket));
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
  std::optional<uint32_t> address = Ipv4FromText(value, Ipv4Form::Loose);
  if (!address)
    address = ResolveIpv4(value);
  if (!address) {
    SetBroadcast(true);
    return;
  }
  remoteAddress = *address;
  RemoteChanged();
}

void TUdpSockUtil::SetRemoteAddress(uint32_t address) {
  SetRemoteHost(DottedIpv4(address));
}

int TUdpSockUtil::ReceiveFrom(char *buffer, int size, UdpSender &sender, int flags) {
  std::lock_guard guard(lock);
  return Receive(buffer, size, sender, flags, false);
}

int TUdpSockUtil::ReceiveFromWaiting(char *buffer, int size, UdpSender &sender,
                                     std::chrono::milliseconds wait) {
  std::lock_guard guard(lock);
  if (listenSocket.isOpen() && wait != receiveTimeout) {
    if (listenSocket.setReceiveTimeout(wait) != 0)
      return Receive(buffer, size, sender, 0, false); // a block without end is no wait
    receiveTimeout = wait;
  }
  return Receive(buffer, size, sender, 0, true);
}

int TUdpSockUtil::Receive(char *buffer, int size, UdpSender &sender, int flags, bool wait) {
  sender = UdpSender{};
  if (!listenSocket.isOpen())
    return 0;
  std::optional<Ipv4Endpoint> from;
  const SocketIo got = listenSocket.receive(buffer, size, flags, wait, from);
  // Re-armed only for a handler: the engine reads in its own waits, and a report nobody takes
  // would cost a pass of the event loop and two wake-ups of it per datagram.
  if (listening && OnReceive)
    readNotifier->setEnabled(true);
  if (got.error != 0) {
    if (IsWouldBlock(got.error) || IsRefused(got.error) || IsInterrupted(got.error))
      return 0;
    FailTransfer(got.error, "RecvFrom");
  }
  if (from) {
    sender.address = from->address;
    sender.port = from->port;
  }
  return static_cast<int>(got.bytes);
}

int TUdpSockUtil::SendBuffer(const char *data, int length, int flags) {
  std::lock_guard guard(lock);
  UdpSocket &socket = broadcast ? sendSocket : listenSocket;
  int sent = 0;
  try {
    if (broadcast)
      OpenSocket(sendSocket, 0, true);
    else
      OpenSocket(listenSocket, localPort, false);
    if (socket.isOpen()) {
      const Ipv4Endpoint to{broadcast ? kAllOnes : remoteAddress, remotePort};
      SocketIo done;
      // A refusal reported here is about an earlier datagram: reporting it cleared it.
      for (int attempt = 0; attempt < 2 && (attempt == 0 || IsRefused(done.error)); ++attempt)
        done = socket.sendTo(data, length, to, flags);
      if (done.error == 0)
        sent = static_cast<int>(done.bytes);
      else if (IsWouldBlock(done.error) && listening && &socket == &listenSocket)
        writeNotifier->setEnabled(true);
      else if (!IsWouldBlock(done.error))
        FailTransfer(done.error, "SendTo");
    }
  } catch (...) {
    CloseIfInactive(socket);
    throw;
  }
  CloseIfInactive(socket);
  return sent;
}

} // namespace kelvaup::net
