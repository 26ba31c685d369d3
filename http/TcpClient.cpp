#include "TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One read takes at most this much, so a box that floods cannot grow one read without end.
constexpr qsizetype kMaxReadAtOnce = 1 << 20;

sockaddr_in Address(const QString &host, const QString &port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
    throw EWinSock(QStringLiteral("Invalid IPv4 address: '%1'").arg(host));
  bool ok = false;
  const ushort number = port.toUShort(&ok);
  if (!ok)
    throw EWinSock(QStringLiteral("Invalid port: '%1'").arg(port));
  address.sin_port = htons(number);
  return address;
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
  const sockaddr_in remote = Address(Host, Port);
  const sockaddr_in local =
      Address(LocalHost.isEmpty() ? QStringLiteral("0.0.0.0") : LocalHost, QStringLiteral("0"));
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw EWinSock(qt_error_string(errno));
  int result = ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local);
  if (result == 0)
    result = ::connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote);
  if (result == 0) {
    state = State::Established;
  } else if (errno == EINPROGRESS) {
    state = State::Connecting;
    connecting.start();
  } else {
    const int error = errno;
    Close();
    throw EWinSock(qt_error_string(error));
  }
}

bool TcpClient::Connected() {
  if (state == State::Connecting) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) {
      if (const int error = PendingError(); error != 0)
        Fail(error);
      else
        state = State::Established;
    } else if (connecting.hasExpired(TimeOut * 1000LL)) {
      Fail(ETIMEDOUT);
    }
  }
  if (state == State::Established) {
    // The end of the connection first, then what is left to read: the box's last bytes come
    // before its end, so none can arrive after this check and be thrown away with the socket.
    // A reset ends the connection too, but what the box sent before it is still buffered:
    // the connection counts as gone only once that is read.
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) &&
        BytesBuffered() == 0) {
      if (const int error = PendingError(); error != 0)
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
      throw EWinSock(qt_error_string(ETIMEDOUT));
  }
}

int TcpClient::SendBuffer(const char *data, int count, bool more) {
  if (state != State::Established) {
    if (errorCode == 0)
      errorCode = ENOTCONN;
    return 0;
  }
  const ssize_t sent =
      ::send(fd, data, size_t(count), MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
  if (sent >= 0)
    return int(sent);
  if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    Fail(errno);
  return 0;
}

bool TcpClient::ReadyToSend(int waitMs) {
  if (fd < 0)
    return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, waitMs) > 0 && (p.revents & POLLOUT) && state == State::Established;
}

void TcpClient::WaitReadable(int waitMs) {
  if (fd < 0)
    return;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  ::poll(&p, 1, waitMs);
}

QByteArray TcpClient::ReadAvailable() {
  QByteArray received;
  while (state == State::Established && received.size() < kMaxReadAtOnce) {
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      received.append(chunk, n);
    } else if (n == 0) {
      Close(); // the box closed the connection
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        Fail(errno);
      break;
    }
  }
  return received;
}

int TcpClient::BytesBuffered() const {
  int count = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0)
    return 0;
  return count;
}

QString TcpClient::ErrorText() const {
  return errorCode != 0 ? qt_error_string(errorCode) : QString();
}

int TcpClient::PendingError() const {
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

void TcpClient::Fail(int code) {
  errorCode = code;
  Close();
}

void TcpClient::Close() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
  state = State::Closed;
}
