#pragma once
// A PC and a box in network namespaces of their own, joined by a veth pair: the box has a real
// address and MAC, so ARP, ICMP echo, UDP and TCP cross a real link, and nothing the test does
// reaches any other network or collides with another test. Needs root. enterPc() moves this
// process into the PC's namespace; the destructor moves it back and removes both namespaces.

#include <QString>

class BoxNetwork {
public:
  // boxMac: the MAC of the box's end ("02:4B:56:..." is the box maker's prefix).
  explicit BoxNetwork(QString boxMac = QStringLiteral("02:4B:56:00:00:01"));
  ~BoxNetwork();
  BoxNetwork(const BoxNetwork &) = delete;
  BoxNetwork &operator=(const BoxNetwork &) = delete;

  static bool Possible(); // running as root with the ip tool at hand
  bool Up();              // creates both namespaces and the link; false with error()
  bool EnterPc();         // the calling (main) thread joins the PC's namespace
  QString error() const { return error_; }

  QString pcNamespace() const { return pcNs_; }
  QString boxNamespace() const { return boxNs_; }
  static QString pcAddress() { return QStringLiteral("10.213.0.1"); }
  static QString boxAddress() { return QStringLiteral("10.213.0.2"); }
  QString boxMac() const { return mac_; }

private:
  // Runs ip with these arguments, inside namespace ns when one is named. The child joins it
  // itself: `ip -n` remounts / and /sys, which a chroot without its own mounts refuses.
  bool Ip(const QStringList &arguments, const QString &ns = {});

  QString pcNs_, boxNs_, pcLink_, boxLink_, mac_, error_;
  int originalNs_ = -1;
};

// The file of a named network namespace, and joining it; the latter allocates nothing, so a
// forked child may call it before exec.
QByteArray NetworkNamespacePath(const QString &name);
bool JoinNetworkNamespace(const char *path);
