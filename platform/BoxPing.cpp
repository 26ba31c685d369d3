#include "BoxPing.h"

#include "Host.h"
#include "NetworkAddressing.h"

namespace {
constexpr int kEchoTimeoutMs = 500;
bool reasonLogged = false;
} // namespace

bool PingBox(Host &host, const QString &address) {
  QString reason;
  const bool answered = doPing(address, kEchoTimeoutMs, &reason);
  if (!reason.isEmpty() && !reasonLogged) {
    reasonLogged = true;
    host.writeLog(1, QStringLiteral("No ICMP echo possible: ") + reason, true);
  }
  return answered;
}
