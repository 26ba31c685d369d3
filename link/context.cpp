/*
 * Puts a link record back at two depths: ClearLink replaces the whole record, while ResetLink sets
 * single fields and so leaves pc_ip, box_mac, the download buffer and attach_refusals as they
 * were.
 */
#include "link/context.h"

#include "core/Timeouts.h"

namespace kelvaup::link {

void ResetLink(kv_context &ctx) {
  ctx.box_ip = {};
  ctx.device = 0;
  ctx.baud = 115200;
  ctx.rx_pos = 0;
  ctx.rx_buf = {};
  ctx.udp_mode = false;
  ctx.tx_seq = 0;
  ctx.rx_seq = 0;
  ctx.ack_seq = 0;
  ctx.link_state = 0;
  ctx.result = 0;
  SetReplyTimeout(ctx, core::kReplyTimeout);
  ctx.busy = 0;
  ctx.attach_allowed = 1;
  ctx.net_configured = 0;
  ctx.double_ack = 0;
  ctx.job_active = 0;
  for (auto &slot : ctx.udp_ring.data)
    slot.fill(0);
  ctx.udp_ring.lengths.fill(0);
  ctx.udp_ring.write = 0;
  // read names the slot read last, so -1 with write at 0 makes slot 0 the next one.
  ctx.udp_ring.read = -1;
  ctx.udp_ring.pending = false;
  ctx.ser_ring.write = 0;
  ctx.ser_ring.read = -1;
  ctx.ser_ring.pending = false;
  ctx.attaching = false;
  ctx.alive = false;
  ctx.spare = 0;
  ctx.handler_failed = false;
}

void ClearLink(kv_context &ctx) {
  // Saved first, because the assignment below would set it to null.
  core::BoxLine *const line = ctx.line;
  ctx = kv_context{};
  ctx.line = line;
}

void SetReplyTimeout(kv_context &ctx, std::chrono::seconds timeout) {
  ctx.timeout_s = static_cast<int32_t>(timeout.count());
}

} // namespace kelvaup::link
