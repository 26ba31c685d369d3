#include "BoxPing.h"

#include "Host.h"
#include "IcmpEcho.h"
#include "Timeouts.h"

namespace {
bool reasonLogged = false;
} // namespace

bool PingBox(Host &host, uint32_t address) {
  QString reason;
  const bool answered =
      IcmpEchoAnswered(address, static_cast<int>(kIcmpEchoTimeout.count()), &reason);
  if (!reason.isEmpty() && !reasonLogged) {
    reasonLogged = true;
    host.writeLog(1, QStringLiteral("No ICMP echo possible: ") + reason, true);
  }
  return answered;
}
