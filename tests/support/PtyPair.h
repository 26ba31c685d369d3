#pragma once
// A pseudo-terminal pair for serial-port tests.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// The test's end of the line: the master side of a pty; the port under test opens the slave.
class PtyPair {
public:
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
      slavePath = QString::fromLocal8Bit(ptsname(master));
  }
  ~PtyPair() { closeMaster(); }
  void closeMaster() {
    if (master >= 0)
      ::close(master);
    master = -1;
  }
  // What the other end wrote so far.
  QByteArray readAvailable() {
    QByteArray got;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
      got.append(buf, int(n));
    return got;
  }
  QByteArray readAll(int expected) {
    QByteArray got;
    const QDeadlineTimer deadline(10000);
    while (got.size() < expected && !deadline.hasExpired()) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0)
        got.append(buf, int(n));
      else
        usleep(1000);
    }
    return got;
  }
  int master = -1;
  QString slavePath;
};
