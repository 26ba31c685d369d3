#include "tests/unit/http/ScriptedBox.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Everything a non-blocking descriptor holds now.
QByteArray Drain(int fd) {
  QByteArray bytes;
  char chunk[65536];
  // End of file, an empty buffer and an error all end the loop alike.
  for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, n);
  return bytes;
}

void WriteAll(int fd, const QByteArray &bytes) {
  for (qsizetype done = 0; fd >= 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    // A full buffer is retried on the spot; other errors drop the rest.
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      return;
  }
}

} // namespace

void ScriptedBox::Enter(Phase next) {
  phase = next;
  piece = 0;
  // The scripted close comes before onPhase, so the callback finds the connection already gone.
  if (next == script.closeAt)
    CloseConnection();
  if (onPhase)
    onPhase(next);
}

void ScriptedBox::Step() {
  stoppedReading = phase == Phase::Body && script.readBodyUpTo >= 0 &&
                   received.size() - bodyStart >= script.readBodyUpTo;
  if (!stoppedReading)
    received += Read();
  switch (phase) {
  case Phase::Request: {
    const qsizetype request = received.indexOf("PUT /FLASH");
    const qsizetype end = request < 0 ? -1 : received.indexOf("\r\n\n", request);
    if (end < 0)
      break;
    const qsizetype length = received.indexOf("Content-Length: ", request) + 16;
    contentLength = received.mid(length, received.indexOf('\r', length) - length).toLongLong();
    bodyStart = end + 3;
    Enter(Phase::Head);
    break;
  }
  case Phase::Head:
    if (piece < script.head.size())
      Write(script.head.at(piece++));
    if (piece == script.head.size())
      Enter(Phase::Body);
    break;
  case Phase::Body:
    if (received.size() - bodyStart >= contentLength)
      Enter(Phase::Report);
    break;
  case Phase::Report:
    if (piece < script.report.size()) {
      Write(script.report.at(piece++));
      if (script.resetAfterReport && piece == script.report.size())
        Enter(Phase::Done);
    } else {
      Enter(Phase::Done);
    }
    break;
  case Phase::Done:
    break;
  }
}

TcpBox::TcpBox(int backlog) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so the kernel picks a free one and getsockname reads it back.
  if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    std::abort();
  port = ntohs(address.sin_port);
}

TcpBox::~TcpBox() {
  CloseConnection();
  for (const int fd : {listener, filler})
    if (fd >= 0)
      ::close(fd);
}

bool TcpBox::FillBacklog() {
  filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes this connect without an accept. Step must not run afterwards: Read would
  // take the connection and free its place in the queue.
  return ::connect(filler, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
}

QByteArray TcpBox::Read() {
  if (connection < 0) {
    connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A fixed small buffer does not grow with what was read: what the box leaves unread
    // soon fills it.
    const int small = 16384;
    if (connection >= 0 && script.readBodyUpTo >= 0)
      ::setsockopt(connection, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  return Drain(connection);
}

void TcpBox::Write(const QByteArray &bytes) {
  WriteAll(connection, bytes);
}

void TcpBox::CloseConnection() {
  if (connection >= 0 && script.resetAfterReport) {
    const linger reset{1, 0}; // closing with a zero linger time sends a reset
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  if (connection >= 0)
    ::close(connection);
  connection = -1;
}

PtyBox::PtyBox() {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    std::abort();
  // ptsname returns a static buffer, so its text is copied at once.
  path = QString::fromLocal8Bit(::ptsname(master));
}

PtyBox::~PtyBox() {
  Vanish();
}

void PtyBox::Vanish() {
  if (master >= 0)
    ::close(master);
  // The -1 lets the destructor call this again after a test did.
  master = -1;
}

QByteArray PtyBox::Read() {
  return Drain(master);
}

void PtyBox::Write(const QByteArray &bytes) {
  WriteAll(master, bytes);
}
