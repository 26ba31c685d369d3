#include "http/TcpClient.h"

namespace kelvaup::http {

using core::EWinSock;
using platform::Ipv4Endpoint;
using platform::Ipv4Form;
using platform::Ipv4FromText;
using platform::IsInterrupted;
using platform::IsWouldBlock;
using platform::kSocketNotConnected;
using platform::kSocketTimedOut;
using platform::SocketIo;
using platform::TcpSocket;

namespace {

// One read takes at most this much, so a box that floods cannot grow one read without end.
constexpr qsizetype kMaxReadAtOnce = 1 << 20;

uint32_t AddressOf(const QString &host) {
  const std::optional<uint32_t> address = Ipv4FromText(host, Ipv4Form::Strict);
  if (!address)
    throw EWinSock(QStringLiteral("Invalid IPv4 address: '%1'").arg(host));
  return *address;
}

uint16_t PortOf(const QString &port) {
  bool ok = false;
  const ushort number = port.toUShort(&ok);
  if (!ok)
    throw EWinSock(QStringLiteral("Invalid port: '%1'").arg(port));
  return number;
}

} // namespace

TcpClient::~TcpClient() {
  Close();
}

void TcpClient::SetActive(bool active) {
  if (!active) {
    Close();
    return;
  }
  if (Active())
    return;
  errorCode = 0;
  const Ipv4Endpoint remote{AddressOf(Host), PortOf(Port)};
  const uint32_t local = LocalHost.isEmpty() ? 0 : AddressOf(LocalHost);
  const TcpSocket::Start start = socket.connect(local, remote);
  if (start.error != 0) {
    Close();
    throw EWinSock(qt_error_string(start.error));
  }
  state = start.pending ? State::Connecting : State::Established;
  if (start.pending)
    connecting.start();
}

bool TcpClient::Connected() {
  if (state == State::Connecting) {
    if (socket.wait(TcpSocket::Writable, 0) != 0) {
      if (const int error = socket.pendingError(); error != 0)
        Fail(error);
      else
        state = State::Established;
    } else if (connecting.hasExpired(TimeOut * 1000LL)) {
      Fail(kSocketTimedOut);
    }
  }
  if (state == State::Established) {
    // The end of the connection first, then what is left to read: the box's last bytes come
    // before its end, so none can arrive after this check and be thrown away with the socket.
    // A reset ends the connection too, but what the box sent before it is still buffered:
    // the connection counts as gone only once that is read.
    if ((socket.wait(TcpSocket::PeerClosed, 0) & (TcpSocket::PeerClosed | TcpSocket::Failed)) &&
        BytesBuffered() == 0) {
      if (const int error = socket.pendingError(); error != 0)
        Fail(error);
      else
        Close();
    }
  }
  return state == State::Established;
}

void TcpClient::SendText(const QByteArray &text) {
  QElapsedTimer waiting;
  waiting.start();
  for (qsizetype done = 0; done < text.size();) {
    done += SendBuffer(text.constData() + done, int(text.size() - done));
    if (errorCode != 0)
      throw EWinSock(ErrorText());
    if (done < text.size() && !ReadyToSend(100) && waiting.hasExpired(TimeOut * 1000LL))
      throw EWinSock(qt_error_string(kSocketTimedOut));
  }
}

int TcpClient::SendBuffer(const char *data, int count, bool more) {
  if (state != State::Established) {
    if (errorCode == 0)
      errorCode = kSocketNotConnected;
    return 0;
  }
  const SocketIo sent = socket.send(data, count, more);
  if (sent.error == 0)
    return int(sent.bytes);
  if (!IsWouldBlock(sent.error) && !IsInterrupted(sent.error))
    Fail(sent.error);
  return 0;
}

bool TcpClient::ReadyToSend(int waitMs) {
  if (!socket.isOpen())
    return false;
  return (socket.wait(TcpSocket::Writable, waitMs) & TcpSocket::Writable) &&
         state == State::Established;
}

void TcpClient::WaitReadable(int waitMs) {
  if (socket.isOpen())
    socket.wait(TcpSocket::Readable | TcpSocket::PeerClosed, waitMs);
}

QByteArray TcpClient::ReadAvailable() {
  QByteArray received;
  while (state == State::Established && received.size() < kMaxReadAtOnce) {
    char chunk[16384];
    const SocketIo got = socket.receive(chunk, sizeof chunk);
    if (got.error == 0 && got.bytes > 0) {
      received.append(chunk, got.bytes);
    } else if (got.error == 0) {
      Close(); // the box closed the connection
    } else if (!IsInterrupted(got.error)) {
      if (!IsWouldBlock(got.error))
        Fail(got.error);
      break;
    }
  }
  return received;
}

int TcpClient::BytesBuffered() const {
  return socket.bytesWaiting();
}

QString TcpClient::ErrorText() const {
  return errorCode != 0 ? qt_error_string(errorCode) : QString();
}

void TcpClient::Fail(int code) {
  errorCode = code;
  Close();
}

void TcpClient::Close() {
  socket.close();
  state = State::Closed;
}

} // namespace kelvaup::http
