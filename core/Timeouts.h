#pragma once
// Every time-out, retry count and pause of the program, each with the reason for its value.
// One section per layer; docs/protocol.md shows them as a table.

#include <chrono>

namespace kelvaup::core {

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
// Attaches a box may refuse before the program stops answering its Discovers until the next
// Connect: a loader that refuses once refuses again until it is restarted.
inline constexpr int kMaxAttachRefusals = 3;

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
// Windows: a read of the serial line waits this long in the driver for the first byte before it
// comes back empty, so the reader takes the line's errors and notices a close at least as often.
inline constexpr std::chrono::milliseconds kSerialReaderWait{100};
// Windows: a read that came back empty much sooner than kSerialReaderWait (a driver that does not
// wait, as Wine's at times) is tried again after this pause, so the reader does not spin.
inline constexpr std::chrono::milliseconds kSerialPollPause{2};
// Windows: closing the port cancels the reader's read again after this while the reader has not
// ended (a read it had not started yet when the first cancel came).
inline constexpr std::chrono::milliseconds kSerialCancelPass{10};

// boot console and loader upload (session/)

// After the ROM's "ok", before the loader's header goes out: the ROM needs a moment before it
// listens for it.
inline constexpr std::chrono::milliseconds kBeforeLoaderHeader{300};
// After "loading instr. file", before the loader goes up: the ROM prepares its RAM first.
inline constexpr std::chrono::milliseconds kLoaderUploadPause{1500};
// The KV41's ROM takes longer to get ready for the loader.
inline constexpr std::chrono::milliseconds kKv41LoaderUploadPause{3000};
// The long pauses of the boot dialogue are waited out in slices of this, pumping between them,
// so that a stop is noticed within one.
inline constexpr std::chrono::milliseconds kPauseSlice{50};
// Between two 1 KiB pieces of the loader: the ROM has no flow control and copies each piece.
inline constexpr std::chrono::milliseconds kBetweenLoaderPieces{10};
// After the last piece, before the link takes the line: the loader starts up.
inline constexpr std::chrono::milliseconds kAfterLoaderUpload{100};
// Restarts of the box before its loader runs (a new boot banner during or right after the loader
// upload) that kelvaup-cli starts over from; one more ends the job. A box that restarts again and
// again has a loose power plug or a failing supply, and waiting on would never end.
inline constexpr int kMaxLoaderRestarts = 3;
// Echoes that decide whether an HTTP-mode box answers on the network (TCP upload) or not
// (serial upload); each waits kIcmpEchoTimeout.
inline constexpr int kHttpEchoAttempts = 15;
// The second stage brings its network up after it prints its serial loop: echoes that fail at
// once in this first stretch are not counted.
inline constexpr std::chrono::seconds kHttpEchoGrace{10};

// jobs (jobs/): reply waits of the steps that make the box work before it answers

// CalcCrc32 of the image in RAM or in flash during a flash: the box reads it all first.
inline constexpr std::chrono::seconds kFlashCrcReplyTimeout{9};
// CalcCrc32 of the whole image area after a backup.
inline constexpr std::chrono::seconds kBackupCrcReplyTimeout{12};
// SetLockBits of one sector.
inline constexpr std::chrono::seconds kLockBitsReplyTimeout{2};
// EraseFlash during a flash; the box reports Progress while it erases.
inline constexpr std::chrono::seconds kEraseReplyTimeout{3};
// After the last block of an image, before its CRC is asked for: the box settles its RAM.
inline constexpr std::chrono::milliseconds kSettleAfterImageUpload{100};

// HTTP uploads (http/)

// A TCP connection to the box's second stage may take this long to come up.
inline constexpr std::chrono::seconds kTcpConnectTimeout{30};
// A block the TCP stack does not take within this time ends the upload: the box is gone.
inline constexpr std::chrono::seconds kTcpBlockTimeout{21};
// Longest sleep of the TCP upload while the socket has no room or nothing to read.
inline constexpr std::chrono::milliseconds kTcpIdleWait{10};
// The serial upload drains the answer to its dummy request until the line is this quiet.
inline constexpr std::chrono::milliseconds kSerialDrainQuiet{1000};
// One read of the serial upload's response head or report.
inline constexpr std::chrono::milliseconds kSerialReadWait{200};
// Between closing the serial port and opening it again for the upload.
inline constexpr std::chrono::milliseconds kSerialReopenPause{100};

// terminal (cli/)

// Longest block of kelvaup-cli's waits between two event pumps.
inline constexpr std::chrono::milliseconds kCliPumpPass{20};
// How long kelvaup-cli waits for the box to be switched on (its --switch-on-timeout default)
// and then for it to become ready.
inline constexpr std::chrono::seconds kSwitchOnWait{120};
inline constexpr std::chrono::seconds kReadyWait{120};
// detect: how long the box may take to answer the greeting (it answers at once).
inline constexpr std::chrono::seconds kGreetingAnswerWait{5};
// A bench's kelvaup-cli child whose box is under way and that sends no event for its ready wait
// and this much longer is taken as hung and ended; its own time-outs normally end it first.
inline constexpr std::chrono::seconds kBoxChildSilence{600};
// How often the lines of several boxes are redrawn on a terminal.
inline constexpr std::chrono::milliseconds kBoxLinesRedraw{200};

} // namespace kelvaup::core
