/*
 * Wraps non-blocking IPv4 sockets whose work is done in callbacks from the event loop. BoundSocket
 * owns a bound descriptor for UdpPort and TcpServer; the server wraps each accepted descriptor in
 * a TcpConnection and gives it to the acceptor. A connection queues its output in out_ and sends
 * it as the socket takes it. Handlers may release the connection that calls them, so its members
 * are not touched after such a call.
 */
#include "sim/NetPorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

constexpr size_t kDatagramMax = 65536;
constexpr size_t kReadChunk = 65536;

sockaddr_in makeAddress(const std::string &ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
    throw std::invalid_argument("not an IPv4 address: " + ip);
  return address;
}

int boundSocket(int type, const std::string &ip, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = makeAddress(ip, port);
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(),
                            "bind " + ip + ":" + std::to_string(port));
  }
  return fd;
}

} // namespace

BoundSocket::BoundSocket(EventLoop &loop, int type, const std::string &ip, uint16_t port)
    : loop_(loop), fd_(boundSocket(type, ip, port)) {}

BoundSocket::~BoundSocket() {
  // Unwatched before closing, since the system may give the same number to the next socket opened.
  loop_.unwatch(fd_);
  ::close(fd_);
}

void BoundSocket::onReadable(std::function<void()> handler) {
  loop_.watch(
      fd_, [] { return short(POLLIN); }, [handler = std::move(handler)](short) { handler(); });
}

uint16_t BoundSocket::localPort() const {
  // For a socket bound to port 0 this gives the port the system chose.
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

UdpPort::UdpPort(EventLoop &loop, const std::string &ip, uint16_t port)
    : BoundSocket(loop, SOCK_DGRAM, ip, port) {
  onReadable([this] { onReady(); });
}

void UdpPort::onReady() {
  // Larger than any IPv4 UDP payload, so a datagram is not cut short.
  QByteArray buffer(kDatagramMax, Qt::Uninitialized);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr *>(&from), &length);
  // The datagram has been read by now, so without a receiver it is dropped rather than left
  // waiting in the socket.
  if (got < 0 || !receiver_)
    return;
  buffer.truncate(got);
  receiver_(buffer, from);
}

void UdpPort::send(const QByteArray &datagram, const sockaddr_in &to) {
  // Datagrams may be lost; the protocol's retries cover a full send buffer as well.
  ::sendto(fd_, datagram.constData(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to),
           sizeof to);
}

TcpConnection::TcpConnection(EventLoop &loop, int fd) : loop_(loop), fd_(fd) {
  loop_.watch(
      fd_, [this] { return wantedEvents(); }, [this](short r) { onReady(r); });
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) {
    loop_.unwatch(fd_);
    ::close(fd_);
  }
}

short TcpConnection::wantedEvents() const {
  // A closing connection stops asking for input, but poll() still reports hang-ups and errors.
  short events = closing_ ? 0 : POLLIN;
  if (!out_.isEmpty())
    events |= POLLOUT;
  return events;
}

void TcpConnection::closeWhenSent() {
  closing_ = true;
  // With output still queued, onReady() closes after the last byte. With none, the closed handler
  // runs inside this call.
  if (out_.isEmpty())
    shutDown();
}

void TcpConnection::shutDown() {
  if (fd_ < 0)
    return;
  loop_.unwatch(fd_);
  ::close(fd_);
  // Marks the connection closed before the handler runs, so a second shutDown() does nothing and
  // the destructor does not close the descriptor again.
  fd_ = -1;
  // Copied: the owner may release this connection from inside its handler.
  const auto handler = closed_;
  if (handler)
    handler();
}

void TcpConnection::onReady(short revents) {
  if ((revents & POLLOUT) && !out_.isEmpty()) {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of SIGPIPE. A partial
    // send is normal: if 3000 of 5000 bytes go out, 2000 stay queued for the next round.
    const ssize_t sent = ::send(fd_, out_.constData(), out_.size(), MSG_NOSIGNAL);
    if (sent > 0)
      out_.remove(0, sent);
    else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return shutDown();
    if (closing_ && out_.isEmpty())
      return shutDown();
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      buffer.truncate(got);
      const auto handler = receiver_; // see shutDown()
      if (handler)
        handler(buffer);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      // Zero bytes mean the peer has ended its side; EAGAIN only means there is nothing to read
      // now.
      shutDown();
    }
  }
}

TcpServer::TcpServer(EventLoop &loop, const std::string &ip, uint16_t port)
    : BoundSocket(loop, SOCK_STREAM, ip, port) {
  if (::listen(fd_, 4) != 0)
    throw std::system_error(errno, std::generic_category(), "listen");
  onReadable([this] { onReady(); });
}

void TcpServer::onReady() {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0)
    return;
  auto connection = std::make_unique<TcpConnection>(loop_, fd);
  // Without an acceptor the connection is destroyed on return, which closes it.
  if (acceptor_)
    acceptor_(std::move(connection));
}
