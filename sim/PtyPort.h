#pragma once
// The box's serial line: the master side of a pseudo-terminal. The slave is what the program
// opens (through the --link symlink); the simulator keeps a slave descriptor of its own open so
// the line exists before the program opens it and survives the program closing it, until the
// cable is pulled.

#include "sim/EventLoop.h"

#include <QByteArray>

#include <functional>
#include <string>

// Paces a direction of the line at 115,200 baud 8N1: ten bit times per byte.
class LineRate {
public:
  static constexpr double kBytesPerSecond = 11520;

  explicit LineRate(bool enabled) : enabled_(enabled) {}
  // Bytes that may pass now.
  qsizetype allowance();
  // `bytes` passed; `moreWaiting`: bytes for this direction are still queued.
  void consume(qsizetype bytes, bool moreWaiting);
  // Milliseconds until one byte may pass.
  int64_t waitMs();

private:
  void refill();
  bool enabled_;
  bool busy_ = false; // bytes waited for the line since the last pass
  double tokens_ = 0;
  int64_t lastMs_ = -1;
};

// A USB serial adapter on the PC's end of the line, as the most common chip behaves: what the box
// sends waits in the chip until a USB packet's worth (62 bytes) is there or its latency timer
// has run since the first byte waiting, and then goes on to the PC. 0 ms: no adapter.
class AdapterHold {
public:
  static constexpr qsizetype kPacketBytes = 62;

  explicit AdapterHold(int latencyMs) : latencyMs_(latencyMs) {}
  // Bytes begin to wait on a line that had none waiting.
  void started() { since_ = EventLoop::nowMs(); }
  // Of `waiting` bytes, how many may go on now; when none, *wakeMs says when to ask again.
  qsizetype releasable(qsizetype waiting, int64_t *wakeMs);
  // `bytes` went on; `waiting` are left.
  void sent(qsizetype bytes, qsizetype waiting);

private:
  int latencyMs_;
  int64_t since_ = 0;
  qsizetype released_ = 0; // bytes the chip let go of, not yet passed
};

class PtyPort {
public:
  PtyPort(EventLoop &loop, const std::string &link, bool lineRate, int adapterLatencyMs);
  ~PtyPort();
  PtyPort(const PtyPort &) = delete;
  PtyPort &operator=(const PtyPort &) = delete;

  void setReceiver(std::function<void(const QByteArray &)> receiver) {
    receiver_ = std::move(receiver);
  }
  // Dropped once the cable is pulled.
  void write(const QByteArray &bytes) {
    if (master_ < 0 || bytes.isEmpty())
      return;
    if (out_.isEmpty())
      adapter_.started();
    out_.append(bytes);
  }
  // The cable is pulled, as when a USB serial adapter is unplugged: the line goes, so the
  // program's open descriptor is hung up at once, and the link goes with it. Nothing is read or
  // written from then on.
  void pullCable();
  // Bytes written but not yet taken by the line.
  qsizetype pending() const { return out_.size(); }
  std::string slaveName() const { return slaveName_; }

private:
  short wantedEvents();
  void onReady(short revents);
  void wakeAfter(int64_t ms);

  EventLoop &loop_;
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  std::string link_;
  QByteArray out_;
  LineRate txRate_;
  LineRate rxRate_;
  AdapterHold adapter_;
  bool wakePending_ = false;
  int64_t wakeAtMs_ = 0;
  std::function<void(const QByteArray &)> receiver_;
};
