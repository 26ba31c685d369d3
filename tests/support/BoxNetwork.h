#pragma once
// A PC and its boxes in network namespaces of their own, each box joined by a veth pair to a
// bridge in the PC's namespace (one PC network, as on a production line's switch): a box has a
// real address and MAC, so ARP, ICMP echo, UDP and TCP cross a real link, and nothing the test
// does reaches any other network or collides with another test. Needs root. enterPc() moves
// this process into the PC's namespace; the destructor moves it back and removes them all.

#include <QString>
#include <QStringList>

class BoxNetwork {
public:
  // boxMac: the MAC of the first box's end ("02:4B:56:..." is the box maker's prefix); box i
  // has that MAC plus i. The PC's network is a /29: at most five boxes.
  explicit BoxNetwork(QString boxMac = QStringLiteral("02:4B:56:00:00:01"), int boxes = 1);
  ~BoxNetwork();
  BoxNetwork(const BoxNetwork &) = delete;
  BoxNetwork &operator=(const BoxNetwork &) = delete;

  static bool Possible(); // running as root with the ip tool at hand
  bool Up();              // creates both namespaces and the link; false with error()
  bool EnterPc();         // the calling (main) thread joins the PC's namespace
  QString error() const { return error_; }

  QString pcNamespace() const { return pcNs_; }
  QString boxNamespace(int box = 0) const { return boxNs_.at(box); }
  static QString pcAddress() { return QStringLiteral("10.213.0.1"); }
  static QString boxAddress(int box = 0) { return QStringLiteral("10.213.0.%1").arg(2 + box); }
  QString boxMac(int box = 0) const;

private:
  // Runs ip with these arguments, inside namespace ns when one is named. The child joins it
  // itself: `ip -n` remounts / and /sys, which a chroot without its own mounts refuses.
  bool Ip(const QStringList &arguments, const QString &ns = {});
  bool BoxUp(int box);

  QString pcNs_, bridge_, mac_, error_;
  QStringList boxNs_;
  int originalNs_ = -1;
};

// The file of a named network namespace, and joining it; the latter allocates nothing, so a
// forked child may call it before exec.
QByteArray NetworkNamespacePath(const QString &name);
bool JoinNetworkNamespace(const char *path);
