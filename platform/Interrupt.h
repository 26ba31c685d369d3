#pragma once
// Ctrl-C handed to the event loop. The system delivers it in a context that may do next to
// nothing (a signal handler on Linux, another thread on Windows); the program hears it as the
// signal interrupted() on the main thread, once per key press, whatever wait it is in.

#include <QByteArray>
#include <QObject>

#include <memory>

namespace kelvaup::platform {

// The line a parent writes on a kelvaup-cli child's standard input to stop it as Ctrl-C does.
inline constexpr char kStopLine[] = "stop";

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

  // Also reads standard input, a parent's channel to its child: the line "stop" is stopAsked()
  // (once), any other line lineRead(). Call once.
  void readStandardInput();
  // The parent asked this process to stop.
  bool stopWasAsked() const { return stopAsked_; }

signals:
  void interrupted();
  void stopAsked();
  void lineRead(const QByteArray &line);

private:
  void heardLine(const QByteArray &line);

  struct System;
  struct Input;
  std::unique_ptr<System> system_;
  std::shared_ptr<Input> input_; // shared: it is complete only where it is made
  bool stopAsked_ = false;
};

} // namespace kelvaup::platform
