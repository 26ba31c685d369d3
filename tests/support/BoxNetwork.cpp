#include "BoxNetwork.h"

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

BoxNetwork::BoxNetwork(QString boxMac)
    : pcNs_(QStringLiteral("kvpc-%1").arg(::getpid())),
      boxNs_(QStringLiteral("kvbox-%1").arg(::getpid())),
      pcLink_(QStringLiteral("kvp%1").arg(::getpid())),
      boxLink_(QStringLiteral("kvb%1").arg(::getpid())), mac_(std::move(boxMac)) {}

BoxNetwork::~BoxNetwork() {
  if (originalNs_ >= 0) {
    ::setns(originalNs_, CLONE_NEWNET);
    ::close(originalNs_);
  }
  // Deleting a namespace takes its end of the veth pair, and with it the other end.
  for (const QString &ns : {pcNs_, boxNs_}) {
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
  return Ip({"netns", "add", pcNs_}) && Ip({"netns", "add", boxNs_}) &&
         Ip({"link", "add", pcLink_, "netns", pcNs_, "type", "veth", "peer", "name", boxLink_,
             "netns", boxNs_}) &&
         Ip({"link", "set", boxLink_, "address", mac_}, boxNs_) &&
         Ip({"addr", "add", pcAddress() + "/30", "dev", pcLink_}, pcNs_) &&
         Ip({"addr", "add", boxAddress() + "/30", "dev", boxLink_}, boxNs_) &&
         Ip({"link", "set", "lo", "up"}, pcNs_) && Ip({"link", "set", "lo", "up"}, boxNs_) &&
         Ip({"link", "set", pcLink_, "up"}, pcNs_) && Ip({"link", "set", boxLink_, "up"}, boxNs_);
}

bool BoxNetwork::EnterPc() {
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
  const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return joined;
}
