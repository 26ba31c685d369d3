#include "platform/BoxPing.h"

#include "core/Host.h"
#include "core/Timeouts.h"
#include "platform/IcmpEcho.h"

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
