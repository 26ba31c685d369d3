#include "BoxPing.h"

#include "Host.h"
#include "NetworkAddressing.h"
#include "Timeouts.h"

namespace {
bool reasonLogged = false;
} // namespace

bool PingBox(Host &host, const QString &address) {
  QString reason;
  const bool answered = doPing(address, static_cast<int>(kIcmpEchoTimeout.count()), &reason);
  if (!reason.isEmpty() && !reasonLogged) {
    reasonLogged = true;
    host.writeLog(1, QStringLiteral("No ICMP echo possible: ") + reason, true);
  }
  return answered;
}
