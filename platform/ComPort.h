#pragma once
// The one serial line to the box: 115200 8N1, no flow control, DTR on, a 10240-byte input
// buffer, synchronous writes with a time-out, and receive/error events on the GUI thread.

#include <QObject>
#include <QSerialPort>
#include <QString>

// Line errors reported by OnError, one bit each, in the order the error handler logs them.
// Qt's serial layer only tells I/O failures and unsupported modes apart on Linux.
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

class TComPort : public QObject {
  Q_OBJECT
public:
  static constexpr int kInputBufferSize = 10240;

  explicit TComPort(QObject *parent = nullptr);

  void setPort(const QString &deviceName);
  QString port() const;

  // Opens and configures the port. A line that cannot carry DTR/RTS (a pseudo-terminal) is
  // still usable, so failing to set them is not a failure.
  bool open();
  void close();
  bool isOpen() const;
  // Discards whatever waits in the input and output buffers.
  bool purge();

  // Writes synchronously within 10 ms + 1 ms per byte. Returns the number of bytes written
  // (fewer than count when the time ran out) or -1 when the port failed or is closed.
  int write(const char *data, int count);
  int inputCount() const;
  QByteArray read(int count);

  // The descriptor of the open port (-1 when closed), for waits that poll it.
  int handle() const;

signals:
  // Delivered from the event loop, never from inside write(); handlers may pump events
  // themselves and then receive the next OnRxChar nested.
  void OnRxChar(int count);
  void OnError(unsigned errors);

private:
  void scheduleRx();
  void deliverRx();
  void reportError(QSerialPort::SerialPortError error);

  QSerialPort serial;
  bool rxScheduled = false;
  bool configuring = false;
};
