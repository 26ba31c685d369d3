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

class PtyPort {
public:
  PtyPort(EventLoop &loop, const std::string &link, bool lineRate);
  ~PtyPort();
  PtyPort(const PtyPort &) = delete;
  PtyPort &operator=(const PtyPort &) = delete;

  void setReceiver(std::function<void(const QByteArray &)> receiver) {
    receiver_ = std::move(receiver);
  }
  // Dropped once the cable is pulled.
  void write(const QByteArray &bytes) {
    if (master_ >= 0)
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
  bool wakePending_ = false;
  std::function<void(const QByteArray &)> receiver_;
};
