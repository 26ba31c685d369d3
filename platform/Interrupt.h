#pragma once
// Ctrl-C handed to the event loop. The system delivers it in a context that may do next to
// nothing (a signal handler on Linux, another thread on Windows); the program hears it as the
// signal interrupted() on the main thread, once per key press, whatever wait it is in.

#include <QObject>

#include <memory>

namespace kelvaup::platform {

class InterruptWatch : public QObject {
  Q_OBJECT
public:
  // Catches Ctrl-C (on Linux also a termination request, SIGTERM) while the object lives; one
  // at a time. Afterwards they end the program again as before.
  explicit InterruptWatch(QObject *parent = nullptr);
  ~InterruptWatch() override;
  InterruptWatch(const InterruptWatch &) = delete;
  InterruptWatch &operator=(const InterruptWatch &) = delete;

  // False when the system refused: Ctrl-C then ends the program as it always did.
  bool watching() const;

signals:
  void interrupted();

private:
  struct System;
  std::unique_ptr<System> system_;
};

} // namespace kelvaup::platform
