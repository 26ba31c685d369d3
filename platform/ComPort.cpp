#include "platform/ComPort.h"

#include "core/Timeouts.h"
#include "platform/ReceiveEvent.h"
#include "platform/SerialDevice.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <utility>

namespace kelvaup::platform {

namespace {

PortOpenError DescribeOpenFailure(const QString &path, const QSerialPort &serial) {
  switch (serial.error()) {
  case QSerialPort::DeviceNotFoundError:
    return {MissingDeviceReason(), {}};
  case QSerialPort::PermissionError:
    return DescribeRefusedDevice(path);
  default:
    return {serial.errorString(), {}};
  }
}

} // namespace

TComPort::TComPort(QObject *parent) : QObject(parent) {
  serial.setBaudRate(QSerialPort::Baud115200);
  serial.setDataBits(QSerialPort::Data8);
  serial.setParity(QSerialPort::NoParity);
  serial.setStopBits(QSerialPort::OneStop);
  serial.setFlowControl(QSerialPort::NoFlowControl);
  serial.setReadBufferSize(kInputBufferSize);
  connect(&serial, &QSerialPort::readyRead, this, &TComPort::scheduleRx);
  connect(&serial, &QSerialPort::errorOccurred, this, &TComPort::reportError);
}

void TComPort::setPort(const QString &deviceName) {
  devicePath = deviceName;
  // Qt takes every name that does not start with "/" or "./" as one under /dev/.
  serial.setPortName(deviceName.contains(QLatin1Char('/'))
                         ? QFileInfo(deviceName).absoluteFilePath()
                         : deviceName);
}

QString TComPort::port() const {
  return devicePath;
}

bool TComPort::open() {
  configuring = true;
  const bool opened = serial.open(QIODevice::ReadWrite);
  if (opened) {
    serial.setDataTerminalReady(true);
    serial.setRequestToSend(false);
  } else {
    lastOpenError = DescribeOpenFailure(devicePath, serial);
  }
  serial.clearError();
  if (opened && wake)
    wake->watch(handle());
  pendingErrors = 0;
  deviceGone = false;
  configuring = false;
  return opened;
}

void TComPort::close() {
  if (!serial.isOpen())
    return;
  if (wake)
    wake->unwatch(handle());
  serial.close();
}

bool TComPort::isOpen() const {
  return serial.isOpen();
}

bool TComPort::purge() {
  return serial.isOpen() && serial.clear(QSerialPort::AllDirections);
}

int TComPort::write(const char *data, int count) {
  const int fd = handle();
  if (fd < 0)
    return -1;
  const DeviceWrite result = WriteToDevice(
      fd, data, count, QDeadlineTimer(core::kSerialWriteBase + count * core::kSerialWritePerByte));
  if (result.end == DeviceWrite::End::Written)
    return result.written;
  if (result.end == DeviceWrite::End::Gone)
    noticeGone(true);
  return -1;
}

int TComPort::inputCount() const {
  return int(serial.bytesAvailable());
}

QByteArray TComPort::read(int count) {
  return serial.read(count);
}

int TComPort::handle() const {
  return serial.isOpen() ? int(serial.handle()) : -1;
}

unsigned TComPort::waitForEvents(unsigned kinds, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    const qint64 waiting = serial.isOpen() ? serial.bytesAvailable() : 0;
    unsigned occurred = pendingErrors ? unsigned(evError) : 0u;
    if (waiting > 0)
      occurred |= evRxChar;
    if (waiting >= kInputBufferSize * 8 / 10)
      occurred |= evRx80Full;
    occurred &= kinds;
    if (occurred || !serial.isOpen() || deviceGone || deadline.hasExpired())
      return occurred;
    // Pulls what the driver holds into the port's buffer; errors arrive in reportError.
    serial.waitForReadyRead(int(deadline.remainingTime()));
  }
}

unsigned TComPort::lineErrors() {
  return std::exchange(pendingErrors, 0u);
}

void TComPort::scheduleRx() {
  // Posted rather than emitted here: Qt suppresses readyRead while a readyRead handler runs,
  // and a receive handler that pumps events must still see the bytes that arrive meanwhile.
  if (rxScheduled)
    return;
  rxScheduled = true;
  QMetaObject::invokeMethod(this, &TComPort::deliverRx, Qt::QueuedConnection);
  // The bytes have left the descriptor for Qt's buffer: a wait of the box link that polls the
  // descriptor would sleep through them until its time-out, so it is woken to pump events.
  if (wake)
    wake->set();
}

void TComPort::deliverRx() {
  rxScheduled = false;
  const int count = inputCount();
  if (count > 0 && (watchedEvents & evRxChar))
    emit OnRxChar(count);
}

void TComPort::reportError(QSerialPort::SerialPortError error) {
  // Failures while opening are told by open()'s result; only errors of an open line are events.
  if (configuring || !serial.isOpen() || deviceGone)
    return;
  unsigned flags = 0;
  switch (error) {
  case QSerialPort::ReadError:
  case QSerialPort::WriteError:
  case QSerialPort::ResourceError:
    if (noticeGone(error == QSerialPort::ResourceError))
      return;
    flags = ceIO;
    break;
  case QSerialPort::UnsupportedOperationError:
    flags = ceMode;
    break;
  default:
    return;
  }
  if (watchedEvents & evError)
    emit OnError(flags);
  else
    pendingErrors |= flags;
}

bool TComPort::noticeGone(bool certain) {
  if (deviceGone)
    return true;
  if (!certain && !DeviceHungUp(handle()))
    return false;
  deviceGone = true;
  // Told from the event loop: the line's user may be inside a write or a receive handler. Waits
  // that block on the receive event are woken to pump events.
  QMetaObject::invokeMethod(this, &TComPort::OnGone, Qt::QueuedConnection);
  if (wake)
    wake->set();
  return true;
}

} // namespace kelvaup::platform
