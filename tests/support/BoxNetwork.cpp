/*
 * Builds a small test network out of `ip` commands: one namespace with a bridge for the PC and one
 * namespace for each box, tied to the bridge by a veth pair. Up() has to succeed before EnterPc(),
 * which opens the namespace file that Up() had created. A failing step leaves its message in
 * error_, and whatever was already built stays until the destructor removes it.
 */
#include "tests/support/BoxNetwork.h"

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

BoxNetwork::BoxNetwork(QString boxMac, int boxes)
    : pcNs_(QStringLiteral("kvpc-%1").arg(::getpid())),
      bridge_(QStringLiteral("kvbr%1").arg(::getpid())), mac_(std::move(boxMac)) {
  for (int box = 0; box < boxes; ++box)
    boxNs_ << QStringLiteral("kvbox-%1-%2").arg(::getpid()).arg(box);
}

// Only the last byte changes and it wraps without a carry: 01 plus box 2 gives 03, FF plus box 1
// gives 00.
QString BoxNetwork::boxMac(int box) const {
  const qsizetype lastColon = mac_.lastIndexOf(QLatin1Char(':'));
  const int last = mac_.mid(lastColon + 1).toInt(nullptr, 16) + box;
  return mac_.left(lastColon + 1) +
         QStringLiteral("%1").arg(last & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

BoxNetwork::~BoxNetwork() {
  // Leave the PC's namespace first: deleting its name does not end a namespace that a process is
  // still in.
  if (originalNs_ >= 0) {
    ::setns(originalNs_, CLONE_NEWNET);
    ::close(originalNs_);
  }
  // Deleting a namespace takes its end of the veth pair, and with it the other end.
  for (const QString &ns : QStringList{pcNs_} + boxNs_) {
    // Up() may have stopped halfway, so complaints about names that do not exist are dropped.
    QProcess quiet;
    quiet.setStandardErrorFile(QProcess::nullDevice());
    quiet.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
    quiet.waitForFinished();
  }
}

bool BoxNetwork::Possible() {
  return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty();
}

bool BoxNetwork::Ip(const QStringList &arguments, const QString &ns) {
  QProcess ip;
  if (!ns.isEmpty()) {
    const QByteArray path = NetworkNamespacePath(ns);
    // Runs in the child between fork and exec, which is why path is built beforehand. Exit code
    // 125 makes Ip() report a failure.
    ip.setChildProcessModifier([path] {
      if (!JoinNetworkNamespace(path.constData()))
        ::_exit(125);
    });
  }
  ip.start(QStringLiteral("ip"), arguments);
  if (ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
    return true;
  error_ = QStringLiteral("ip %1 (namespace '%2'): %3")
               .arg(arguments.join(' '), ns, QString::fromLocal8Bit(ip.readAllStandardError()));
  return false;
}

bool BoxNetwork::Up() {
  // The chain stops at the first failure, so error_ describes the command that broke it.
  if (!(Ip({"netns", "add", pcNs_}) && Ip({"link", "add", bridge_, "type", "bridge"}, pcNs_) &&
        Ip({"addr", "add", pcAddress() + "/29", "dev", bridge_}, pcNs_) &&
        Ip({"link", "set", "lo", "up"}, pcNs_) && Ip({"link", "set", bridge_, "up"}, pcNs_)))
    return false;
  for (int box = 0; box < boxNs_.size(); ++box)
    if (!BoxUp(box))
      return false;
  return true;
}

bool BoxNetwork::BoxUp(int box) {
  const QString ns = boxNs_.at(box);
  // Linux allows interface names of 15 characters; the short prefix leaves room for a seven-digit
  // process id.
  const QString pcEnd = QStringLiteral("kvp%1-%2").arg(::getpid()).arg(box);
  const QString boxEnd = QStringLiteral("kvb%1-%2").arg(::getpid()).arg(box);
  return Ip({"netns", "add", ns}) &&
         Ip({"link", "add", pcEnd, "netns", pcNs_, "type", "veth", "peer", "name", boxEnd, "netns",
             ns}) &&
         Ip({"link", "set", boxEnd, "address", boxMac(box)}, ns) &&
         Ip({"addr", "add", boxAddress(box) + "/29", "dev", boxEnd}, ns) &&
         Ip({"link", "set", "lo", "up"}, ns) && Ip({"link", "set", boxEnd, "up"}, ns) &&
         Ip({"link", "set", pcEnd, "master", bridge_}, pcNs_) &&
         Ip({"link", "set", pcEnd, "up"}, pcNs_);
}

bool BoxNetwork::EnterPc() {
  // Opened only once, so a second call cannot replace the way back with the PC's own namespace.
  if (originalNs_ < 0)
    originalNs_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (originalNs_ < 0 || !JoinNetworkNamespace(NetworkNamespacePath(pcNs_).constData())) {
    error_ = QStringLiteral("cannot enter namespace %1").arg(pcNs_);
    return false;
  }
  return true;
}

QByteArray NetworkNamespacePath(const QString &name) {
  return "/run/netns/" + name.toLocal8Bit();
}

bool JoinNetworkNamespace(const char *path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // The thread stays in the namespace after the descriptor is closed.
  const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return joined;
}
