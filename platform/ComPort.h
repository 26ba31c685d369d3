#pragma once
// The one serial line to the box: 115200 8N1, no flow control, DTR on, a 10240-byte input
// buffer, synchronous writes with a time-out, and receive/error events on the GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kelvaup::platform {

class ReceiveEvent;

// Line errors reported by OnError, one bit each, in the order the error handler logs them.
// Not every system tells them all apart: Qt's serial layer on Linux only tells I/O failures and
// unsupported modes.
enum ComError : unsigned {
  ceFrame = 1u << 0,
  ceOverrun = 1u << 1,
  ceRxParity = 1u << 2,
  ceBreak = 1u << 3,
  ceIO = 1u << 4,
  ceMode = 1u << 5,
  ceRxOver = 1u << 6,
  ceTxFull = 1u << 7,
};

// Kinds of line events. events() selects those the port reports by itself (OnRxChar, OnError);
// waitForEvents() waits for them synchronously while the port reports none.
enum ComEvent : unsigned {
  evRxChar = 1u << 0,   // bytes received
  evError = 1u << 1,    // a line error
  evRx80Full = 1u << 2, // the input buffer is 80 % full
};
inline constexpr unsigned kAllComEvents = evRxChar | evError | evRx80Full;

// Why a port could not be opened: the system's text, and for a device the user may not open,
// the device's group (whose members may; systems without such groups leave it empty).
struct PortOpenError {
  QString reason;
  QString group;
};

// How an open finds the port's adapter's latency timer, AdapterLatency (platform/PortPlace.h) at
// first; a test puts its own in and gets the one before back.
using LatencyLookup = std::optional<int> (*)(const QString &port);
LatencyLookup ReplaceLatencyLookup(LatencyLookup lookup);

// The portable part is ComPort.cpp; the device itself is kept by ComPort_linux.cpp (Qt's serial
// port) or ComPort_win.cpp (the Win32 communications functions).
class TComPort : public QObject {
  Q_OBJECT
public:
  static constexpr int kInputBufferSize = 10240;

  explicit TComPort(QObject *parent = nullptr);
  ~TComPort() override;

  // Linux: a name with a slash is a path as given (relative to the current folder); a bare name
  // is a device in /dev. Windows: "COM7" and "\\.\COM7" name the same port.
  void setPort(const QString &deviceName);
  // The name as it was given.
  QString port() const;

  // Opens the port exclusively and configures it. A line that cannot carry DTR/RTS (a
  // pseudo-terminal) is still usable, so failing to set them is not a failure.
  bool open();
  // Why the last open() failed.
  PortOpenError openError() const { return lastOpenError; }
  // What the port's adapter costs the box link and how to lower it (platform/PortPlace.h),
  // when the last open() found its latency timer above kFastAdapterMs; told once per port name,
  // so empty after later opens of the same port.
  QString latencyAdvice() const { return adapterAdvice; }
  void close();
  bool isOpen() const;
  // Discards whatever waits in the input and output buffers.
  bool purge();

  // Writes synchronously within kSerialWriteBase + kSerialWritePerByte per byte
  // (core/Timeouts.h). Returns the number of bytes written (fewer than count when the time ran
  // out) or -1 when the port failed or is closed.
  int write(const char *data, int count);
  int inputCount() const;
  QByteArray read(int count);

  // The descriptor a wait may poll for the port's input: -1 when the port is closed, and
  // always on Windows, whose serial handles cannot be polled; the port wakes the wait there.
  int handle() const;

  // The event kinds the port reports through OnRxChar and OnError; all of them at first. With
  // none, the port stays silent and its user reads it after waitForEvents().
  unsigned events() const { return watchedEvents; }
  void setEvents(unsigned kinds) { watchedEvents = kinds; }
  // Waits until one of kinds occurs or timeoutMs passes; the kinds that occurred, none after
  // the time-out or on a closed port. Works while the event loop does not run. Only for kinds
  // the port does not report by itself.
  unsigned waitForEvents(unsigned kinds, int timeoutMs);
  // The line errors (ComError bits) that occurred while evError was not reported by OnError;
  // reading them clears them.
  unsigned lineErrors();
  // The device went away under the open port (an adapter pulled, a cable's line hung up, the
  // device node gone); stays so after close() and is cleared when the port is opened again.
  bool gone() const { return deviceGone; }
  // Waits that block on event wake when bytes arrive or the device goes away, even while the
  // event loop does not run: its descriptor is watched (Linux) or the port sets it (Windows).
  // Given once, before the first open.
  void wakes(ReceiveEvent &event) { wake = &event; }

signals:
  // Delivered from the event loop, never from inside write(); handlers may pump events
  // themselves and then receive the next OnRxChar nested.
  void OnRxChar(int count);
  void OnError(unsigned errors);
  // The device went away: once per open, from the event loop.
  void OnGone();

private:
  // The open device as the system keeps it.
  struct Line;

  // Takes what the device reported (input, line errors, its end), waiting up to timeoutMs for
  // something to happen; for waitForEvents.
  void awaitInput(int timeoutMs);
  // Emits OnRxChar for the bytes that wait, if it is watched.
  void deliverRx();
  // Emits OnError, or keeps the errors for lineErrors() while evError is not watched.
  void reportLineErrors(unsigned errors);
  // Records that the device went away and tells it once.
  void markGone();
  // After an open: whether the adapter holds short answers back for longer than the box link
  // can afford, for latencyAdvice().
  void noteAdapterLatency();

  std::unique_ptr<Line> line;
  unsigned watchedEvents = kAllComEvents;
  unsigned pendingErrors = 0;
  bool deviceGone = false;
  QString devicePath;
  PortOpenError lastOpenError;
  QString adapterAdvice;
  QStringList advisedPorts;
  ReceiveEvent *wake = nullptr;
};

} // namespace kelvaup::platform
