#include "platform/Interrupt.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// The handler only writes a byte into a pipe (the self-pipe); the pipe's read end wakes the
// event loop through a socket notifier, and the main thread does the rest.

namespace kelvaup::platform {

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM};
int writeEnd = -1;

void Note(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds enough key presses.
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

} // namespace

struct InterruptWatch::System {
  std::array<int, 2> pipe{-1, -1};
  std::array<struct sigaction, kSignals.size()> before{};
  std::unique_ptr<QSocketNotifier> notifier;
  bool watching = false;
};

InterruptWatch::InterruptWatch(QObject *parent)
    : QObject(parent), system_(std::make_unique<System>()) {
  System &s = *system_;
  if (::pipe2(s.pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  writeEnd = s.pipe[1];
  s.notifier = std::make_unique<QSocketNotifier>(s.pipe[0], QSocketNotifier::Read);
  connect(s.notifier.get(), &QSocketNotifier::activated, this, [this] {
    char bytes[64];
    for (int round = 0; round < 16; ++round) {
      const ssize_t count = ::read(system_->pipe[0], bytes, sizeof bytes);
      if (count <= 0)
        return;
      for (ssize_t i = 0; i < count; ++i)
        emit interrupted();
    }
  });
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  s.watching = true;
  for (size_t i = 0; i < kSignals.size(); ++i)
    s.watching = ::sigaction(kSignals[i], &action, &s.before[i]) == 0 && s.watching;
}

InterruptWatch::~InterruptWatch() {
  System &s = *system_;
  if (s.pipe[0] < 0)
    return;
  for (size_t i = 0; i < kSignals.size(); ++i)
    ::sigaction(kSignals[i], &s.before[i], nullptr);
  s.notifier.reset();
  writeEnd = -1;
  ::close(s.pipe[0]);
  ::close(s.pipe[1]);
}

bool InterruptWatch::watching() const {
  return system_->watching;
}

} // namespace kelvaup::platform
