#include "sim/PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

constexpr double kBurstBytes = 64; // a UART FIFO's worth may go at once
constexpr qsizetype kChunk = 4096;
// A line with bytes waiting transmits whether or not the simulator runs: a pass that comes late
// on a busy machine passes what the line carried meanwhile, up to a pseudo-terminal's buffer.
constexpr double kBusyLineBytes = 4096;

[[noreturn]] void failErrno(const std::string &what) {
  throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

void LineRate::refill() {
  const int64_t now = EventLoop::nowMs();
  if (lastMs_ < 0)
    tokens_ = kBurstBytes;
  else
    tokens_ = std::min(busy_ ? kBusyLineBytes : kBurstBytes,
                       tokens_ + (now - lastMs_) * kBytesPerSecond / 1000.0);
  lastMs_ = now;
}

qsizetype LineRate::allowance() {
  if (!enabled_)
    return kChunk;
  refill();
  return static_cast<qsizetype>(tokens_);
}

void LineRate::consume(qsizetype bytes, bool moreWaiting) {
  if (!enabled_)
    return;
  tokens_ -= static_cast<double>(bytes);
  busy_ = moreWaiting;
  // An idle line saves up no more than its FIFO.
  if (!busy_)
    tokens_ = std::min(tokens_, kBurstBytes);
}

int64_t LineRate::waitMs() {
  refill();
  const double missing = 1.0 - tokens_;
  return missing <= 0 ? 0 : static_cast<int64_t>(missing * 1000.0 / kBytesPerSecond) + 1;
}

qsizetype AdapterHold::releasable(qsizetype waiting, int64_t *wakeMs) {
  if (latencyMs_ <= 0)
    return waiting;
  if (released_ == 0) {
    const int64_t held = EventLoop::nowMs() - since_;
    // Whole packets go at once; the rest when the timer has run.
    released_ = held >= latencyMs_ ? waiting : waiting / kPacketBytes * kPacketBytes;
    if (released_ == 0)
      *wakeMs = latencyMs_ - held;
  }
  return std::min(released_, waiting);
}

void AdapterHold::sent(qsizetype bytes, qsizetype waiting) {
  released_ = std::max<qsizetype>(0, released_ - bytes);
  // The chip's timer starts again for what is left after a packet.
  if (released_ == 0 && waiting > 0)
    since_ = EventLoop::nowMs();
}

PtyPort::PtyPort(EventLoop &loop, const std::string &link, bool lineRate, int adapterLatencyMs)
    : loop_(loop), link_(link), txRate_(lineRate), rxRate_(lineRate), adapter_(adapterLatencyMs) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0)
    failErrno("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    failErrno("grantpt/unlockpt");
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  const char *name = ::ptsname(master_);
  if (!name)
    failErrno("ptsname");
  slaveName_ = name;

  slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0)
    failErrno("open " + slaveName_);
  termios tio{};
  if (::tcgetattr(slave_, &tio) != 0)
    failErrno("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B115200);
  if (::tcsetattr(slave_, TCSANOW, &tio) != 0)
    failErrno("tcsetattr");

  if (!link_.empty()) {
    struct stat info {};
    // A link left behind by a killed run is replaced; anything else at the path is not ours.
    if (::lstat(link_.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      ::unlink(link_.c_str());
    if (::symlink(slaveName_.c_str(), link_.c_str()) != 0) {
      const int error = errno;
      ::close(slave_);
      ::close(master_);
      throw std::system_error(error, std::generic_category(), "symlink " + link_);
    }
  }
  loop_.watch(
      master_, [this] { return wantedEvents(); }, [this](short r) { onReady(r); });
}

PtyPort::~PtyPort() {
  pullCable();
}

void PtyPort::pullCable() {
  if (master_ < 0)
    return;
  loop_.unwatch(master_);
  if (!link_.empty())
    ::unlink(link_.c_str());
  // Closing the master hangs up every slave descriptor, the program's included; ours is closed
  // too, so the pseudo-terminal itself goes away.
  ::close(slave_);
  ::close(master_);
  slave_ = master_ = -1;
  out_.clear();
}

void PtyPort::wakeAfter(int64_t ms) {
  // A wake already due sooner does; a later one gives way to this one.
  const int64_t at = EventLoop::nowMs() + ms;
  if (wakePending_ && wakeAtMs_ <= at)
    return;
  wakePending_ = true;
  wakeAtMs_ = at;
  loop_.after(ms, [this, at] {
    if (wakeAtMs_ == at)
      wakePending_ = false;
  });
}

short PtyPort::wantedEvents() {
  short events = 0;
  if (rxRate_.allowance() > 0)
    events |= POLLIN;
  else
    wakeAfter(rxRate_.waitMs());
  if (!out_.isEmpty()) {
    int64_t heldMs = 0;
    if (adapter_.releasable(out_.size(), &heldMs) == 0)
      wakeAfter(heldMs);
    else if (txRate_.allowance() > 0)
      events |= POLLOUT;
    else
      wakeAfter(txRate_.waitMs());
  }
  return events;
}

void PtyPort::onReady(short revents) {
  if (revents & POLLIN) {
    char buffer[kChunk];
    const qsizetype wanted = std::min(kChunk, rxRate_.allowance());
    const ssize_t got = wanted > 0 ? ::read(master_, buffer, static_cast<size_t>(wanted)) : 0;
    if (got > 0) {
      int unread = 0;
      rxRate_.consume(got, got == wanted && ::ioctl(master_, FIONREAD, &unread) == 0 && unread > 0);
      if (receiver_)
        receiver_(QByteArray(buffer, got));
    }
  }
  if ((revents & POLLOUT) && !out_.isEmpty()) {
    int64_t heldMs = 0;
    const qsizetype wanted =
        std::min({out_.size(), txRate_.allowance(), adapter_.releasable(out_.size(), &heldMs)});
    const ssize_t sent =
        wanted > 0 ? ::write(master_, out_.constData(), static_cast<size_t>(wanted)) : 0;
    if (sent > 0) {
      out_.remove(0, sent);
      txRate_.consume(sent, !out_.isEmpty());
      adapter_.sent(sent, out_.size());
    }
  }
}
