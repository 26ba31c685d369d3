#pragma once
// Every time-out, retry count and pause of the program, each with the reason for its value.
// One section per layer; docs/protocol.md shows them as a table.

#include <chrono>

// box link (link/): the request/acknowledge exchange

// The ordinary reply wait: a flash loader acknowledges a request at once, and the wait starts
// again with every packet heard from the box, so a stream of data blocks never runs it out.
inline constexpr std::chrono::seconds kReplyTimeout{1};
// The Attach right after the loader's Discover: the loader has only just started and may still
// be setting itself up, so it gets more.
inline constexpr std::chrono::seconds kAttachReplyTimeout{4};
// ReadFlash: the box reads flash between its data blocks and before its acknowledgement.
inline constexpr std::chrono::seconds kReadFlashReplyTimeout{2};
// CopyToFlash: the box programs a whole block of flash before it acknowledges.
inline constexpr std::chrono::seconds kCopyToFlashReplyTimeout{9};
// Sends of one request without a word from the box before Transact gives up: a lost packet
// costs a resend, a box silent through this many reply waits is gone.
inline constexpr int kMaxSends = 7;
// An attach over UDP sends on the other transport before each send once more than this many
// went unanswered: the box may not have brought up its network yet.
inline constexpr int kSwitchTransportAfter = 3;
// Longest block of a reply wait between two event pumps; a reply ends it at once (RxEvent),
// this only keeps the front end responsive.
inline constexpr std::chrono::milliseconds kWaitPass{10};
// A serial packet still incomplete after this is dropped, so a lost byte costs one packet and
// not the packets behind it.
inline constexpr std::chrono::milliseconds kStalePacket{500};
// Pause before the attach's second alive check, so the loader is not asked again in the same
// breath as the first, unanswered one.
inline constexpr std::chrono::milliseconds kAliveRecheckPause{10};

// box link (link/): the ICMP echo before the attach moves to UDP

// Echoes unanswered for their whole time-out, after which the attach moves the link to UDP
// anyway.
inline constexpr int kAttachEchoAttempts = 5;
// The box's network comes up a little after its loader starts: echoes that fail at once in
// this first stretch are not counted.
inline constexpr std::chrono::seconds kAttachEchoGrace{5};
// Pause after an echo that failed at once, so that a missing route does not spin the CPU.
inline constexpr std::chrono::milliseconds kAttachEchoRetryPause{1};

// ICMP echo (platform/)

// One echo to the box: it sits on the local segment and answers within milliseconds, and the
// callers repeat the echo rather than wait long for one.
inline constexpr std::chrono::milliseconds kIcmpEchoTimeout{500};

// UDP component (net/): none; its socket never blocks, the box link's waits cover it.

// serial port (platform/)

// A synchronous write may take this plus kSerialWritePerByte for every byte: 115200 baud moves
// a byte in under 0.1 ms, so only a stuck line runs out of it.
inline constexpr std::chrono::milliseconds kSerialWriteBase{10};
inline constexpr std::chrono::milliseconds kSerialWritePerByte{1};
