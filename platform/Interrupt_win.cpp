#include "platform/Interrupt.h"

#include <atomic>

#include <windows.h>

// The console calls its control handler on a thread of its own: the handler only queues the
// delivery to the watch's thread, the main thread.

namespace kelvaup::platform {

namespace {

std::atomic<InterruptWatch *> current{nullptr};

BOOL WINAPI Note(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE; // closing the console or logging off ends the program as before
  InterruptWatch *watch = current.load();
  if (!watch)
    return FALSE;
  QMetaObject::invokeMethod(watch, &InterruptWatch::interrupted, Qt::QueuedConnection);
  return TRUE;
}

} // namespace

struct InterruptWatch::System {
  bool watching = false;
};

InterruptWatch::InterruptWatch(QObject *parent)
    : QObject(parent), system_(std::make_unique<System>()) {
  current = this;
  system_->watching = SetConsoleCtrlHandler(Note, TRUE) != 0;
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(Note, FALSE);
  current = nullptr;
}

bool InterruptWatch::watching() const {
  return system_->watching;
}

} // namespace kelvaup::platform
