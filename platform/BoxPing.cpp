/*
 * Passes the result of one echo back unchanged; the reason text only feeds the log. The flag
 * belongs to the process, so a second Host gets no line.
 */
#include "platform/BoxPing.h"

#include "core/Host.h"
#include "core/Timeouts.h"
#include "platform/IcmpEcho.h"

namespace kelvaup::platform {

namespace {
bool reasonLogged = false;
} // namespace

bool PingBox(core::Host &host, uint32_t address) {
  QString reason;
  const bool answered =
      IcmpEchoAnswered(address, static_cast<int>(core::kIcmpEchoTimeout.count()), &reason);
  if (!reason.isEmpty() && !reasonLogged) {
    reasonLogged = true;
    host.writeLog(1, QStringLiteral("No ICMP echo possible: ") + reason, true);
  }
  return answered;
}

} // namespace kelvaup::platform
