#pragma once
// The PC side of the box link: framing the serial stream, accepting and dispatching packets
// from both transports, acknowledging the box's requests, and sending the PC's requests with
// retries. Everything runs on the GUI thread; waits pump the front end's events through
// Host::doEvents, so dispatch nests inside them.
//
// Failures never leave here as exceptions: a packet the handlers refuse, or a UDP receive or
// send error (the component throws SilentAbort after its OnError), ends the running Transact
// with -1, the command's ordinary failure. Transact is where both are caught.

#include "link/context.h"

#include <cstdint>
#include <span>

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::link {

inline constexpr int kDeviceSerial = 0;
inline constexpr int kDeviceUdp = 1;
inline constexpr int kDeviceDefault = -1; // the context's device, chosen at attach time
inline constexpr int kUdpReadSize = 2048;

// The serial framer, one received byte per call: -1 a packet was completed (and accepted),
// 1 the byte was taken into a packet, 0 it lies outside any packet (logged as console text).
int ParseByte(kv_context &ctx, core::Host &host, uint8_t byte);
// Checks the header and checksum of a received packet and dispatches it.
void AcceptPacket(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet, int device);
// Handles one checked packet and acknowledges it on the transport it came from.
void DispatchPacket(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet, int device);

// Sends a built packet on a transport (nothing while closing or disconnected).
void SendPacket(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet, int device);
// Sends a request and waits for its acknowledgement, at most kMaxSends sends without hearing
// from the box: the acknowledged result, or -1 (no answer, disconnected, or the command failed
// here).
int32_t Transact(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet, int device);
// Waits up to timeout_s seconds since the box was last heard for the acknowledgement of
// tx_seq; true when it came.
bool WaitReply(kv_context &ctx, core::Host &host);
// One pass of a wait: pump events, frame at most one serial packet, read one datagram.
void PollReceive(kv_context &ctx, core::Host &host);
// Frames queued serial bytes until one packet has been dispatched (true) or none are left.
bool FrameQueuedBytes(kv_context &ctx, core::Host &host);
// Reads and accepts one datagram from the box, if one waits or arrives within `wait` (UDP mode
// only).
void ReceiveDatagram(kv_context &ctx, core::Host &host,
                     std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
// Throws away everything queued, so stale input cannot answer the next request.
void DrainReceive(kv_context &ctx);
void MarkActivity(kv_context &ctx);

bool ReadSerialByte(kv_context &ctx, uint8_t &byte);
// Copies the next queued datagram into out (2048 bytes usable); false when none waits.
bool ReadUdpSlot(kv_context &ctx, std::span<uint8_t, kUdpReadSize> out);

// The serial port's receive handler in packet mode. SerReadin queues the bytes in ser_ring and
// signals RxEvent; ReceiveSerialBytes does that and then frames queued bytes until one packet
// has been completed and dispatched.
void SerReadin(kv_context &ctx, core::Host &host, const char *bytes, int count);
void ReceiveSerialBytes(kv_context &ctx, core::Host &host, const char *bytes, int count);

} // namespace kelvaup::link
