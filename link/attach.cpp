#include "attach.h"
#include "packet.h"

#include "Host.h"

#include <algorithm>

int32_t HandleDiscover(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int) {
  const uint8_t *p = packet.data();
  ctx.baud = p[5] << 16 | p[6] << 8 | p[7];
  std::copy_n(p + 8, ctx.box_mac.size(), ctx.box_mac.begin());
  std::copy_n(p + 14, ctx.box_ip.size(), ctx.box_ip.begin());
  host.writeLog(1,
                QStringLiteral("server: got discover packet, ip %1.%2.%3.%4, baud %5")
                    .arg(ctx.box_ip[0])
                    .arg(ctx.box_ip[1])
                    .arg(ctx.box_ip[2])
                    .arg(ctx.box_ip[3])
                    .arg(ctx.baud),
                true);
  // The attach sequence (AttachBox) starts here while link_state is 0 and attach_allowed is 1.
  return 0;
}
