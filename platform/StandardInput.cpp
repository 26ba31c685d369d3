#include "platform/Interrupt.h"

#include <cstdio>
#include <mutex>
#include <thread>

// Standard input is read on a thread of its own, the same on both systems (a pipe cannot be
// watched by the event loop on Windows); each line is handed to the watch's thread. The thread
// may outlive the watch, blocked in its read: it then hands nothing on.

namespace kelvaup::platform {

namespace {
constexpr int kLongestLine = 256;
} // namespace

struct InterruptWatch::Input {
  // Shared with the reading thread, which may outlive the watch.
  struct Receiver {
    std::mutex lock;
    InterruptWatch *watch = nullptr;
  };
  std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
  ~Input() {
    const std::lock_guard hold(receiver->lock);
    receiver->watch = nullptr;
  }
};

void InterruptWatch::readStandardInput() {
  if (input_)
    return;
  input_ = std::make_shared<Input>();
  input_->receiver->watch = this;
  std::thread([receiver = input_->receiver] {
    char buffer[kLongestLine];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
      const QByteArray line = QByteArray(buffer).trimmed();
      const std::lock_guard hold(receiver->lock);
      InterruptWatch *watch = receiver->watch;
      if (!watch)
        return;
      QMetaObject::invokeMethod(
          watch, [watch, line] { watch->heardLine(line); }, Qt::QueuedConnection);
    }
  }).detach();
}

void InterruptWatch::heardLine(const QByteArray &line) {
  if (line != kStopLine) {
    emit lineRead(line);
  } else if (!stopAsked_) {
    stopAsked_ = true;
    emit stopAsked();
  }
}

} // namespace kelvaup::platform
