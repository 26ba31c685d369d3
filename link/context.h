#pragma once
// The whole state of the box link in one record. Each box's session owns one; every engine
// call takes it as its first argument. Connect clears it (ClearLink: all zero), ResetLink gives
// it the values a fresh link starts from; neither touches `line`, the session's side.

#include "link/linkclock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace kelvaup::core {
class BoxLine;
} // namespace kelvaup::core

namespace kelvaup::link {

inline constexpr int kRxBufSize = 2049; // receive buffers: one packet of at most 2048 bytes
inline constexpr int kUdpRingSlots = 10;
inline constexpr int kSerRingSize = 20481;

// Received datagrams. Nothing fills it (PollReceive reads the socket directly); DrainReceive
// still empties it.
struct kv_udp_ring {
  std::array<std::array<uint8_t, kRxBufSize>, kUdpRingSlots> data{};
  std::array<int32_t, kUdpRingSlots> lengths{};
  int32_t write = 0; // slot the next item goes into
  int32_t read = 0;  // slot read last
  bool pending = false;
};

// Serial bytes queued by the port's receive handler for the framer.
struct kv_ser_ring {
  std::array<uint8_t, kSerRingSize> data{};
  int32_t write = 0;
  int32_t read = 0;
  bool pending = false;
};

struct kv_context {
  std::array<uint8_t, 4> box_ip{}; // first octet first
  std::array<uint8_t, 4> pc_ip{};
  int32_t device = 0; // transport for requests: 0 serial, 1 UDP
  int32_t baud = 0;
  int32_t rx_pos = 0; // bytes the serial framer has collected
  std::array<uint8_t, kRxBufSize> rx_buf{};
  LinkTime rx_started{}; // first byte of the packet being framed
  bool udp_mode = false;
  std::array<uint8_t, 6> box_mac{};
  int32_t tx_seq = 0;     // sequence byte of the PC's last request
  uint8_t rx_seq = 0;     // sequence byte expected in the box's next request
  uint8_t ack_seq = 0;    // sequence byte of the last Acknowledge received
  int32_t link_state = 0; // -1 closing, 0 not attached, 1 attached
  int32_t result = 0;
  uint32_t value = 0;  // the 32 bits of the last Acknowledge, unsigned
  int32_t dl_base = 0; // flash address of dl_buffer[0]
  std::vector<uint8_t> dl_buffer;
  int32_t dl_length = 0;
  LinkTime last_activity{}; // start of the reply wait, moved on by every packet from the box
  int32_t retry = 0;
  int32_t timeout_s = 0;
  int32_t busy = 0; // a received request is being handled
  int32_t attach_allowed = 0;
  int32_t net_configured = 0;
  int32_t attach_refusals = 0; // Attach answered with a non-zero result since Connect
  int32_t double_ack = 0;
  uint8_t job_active = 0; // reserved
  kv_udp_ring udp_ring;
  kv_ser_ring ser_ring;
  bool attaching = false;
  bool alive = false;
  uint8_t spare = 0;
  // A handler refused a packet of the box (a data block outside dl_buffer): the running
  // Transact ends as a failed command instead of the error unwinding the event loop.
  bool handler_failed = false;
  // Last event pump of a wait, on the real clock: over UDP a wait skips its first pump while
  // the previous one is this recent.
  std::chrono::steady_clock::time_point last_pump{};
  // The MAC the box announced in its Discover; the one Attach sends may be the PC's choice.
  std::array<uint8_t, 6> announced_mac{};
  // The session's side of the link (BoxLine.h): set once by its owner, never cleared.
  core::BoxLine *line = nullptr;
};

// Every field zero, the line kept.
void ClearLink(kv_context &ctx);

void ResetLink(kv_context &ctx);
// Sets how long WaitReply waits for an acknowledgement (timeout_s, whole seconds).
void SetReplyTimeout(kv_context &ctx, std::chrono::seconds timeout);

} // namespace kelvaup::link
