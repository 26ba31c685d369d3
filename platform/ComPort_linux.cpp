#include "platform/ComPort.h"

#include "core/Timeouts.h"
#include "platform/ReceiveEvent.h"
#include "platform/SerialDevice.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>

#include <utility>

namespace kelvaup::platform {

// Qt's serial port keeps the device and its input buffer; the system part is SerialDevice.h.
struct TComPort::Line {
  explicit Line(TComPort &port);
  void scheduleRx();
  void reportError(QSerialPort::SerialPortError error);

  TComPort &port;
  QSerialPort serial;
  bool rxScheduled = false;
  bool configuring = false;
};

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

LowLatencyRequest lowLatencyRequest = RequestLowLatency;

} // namespace

LowLatencyRequest ReplaceLowLatencyRequest(LowLatencyRequest request) {
  return std::exchange(lowLatencyRequest, request);
}

TComPort::Line::Line(TComPort &port) : port(port) {
  serial.setBaudRate(QSerialPort::Baud115200);
  serial.setDataBits(QSerialPort::Data8);
  serial.setParity(QSerialPort::NoParity);
  serial.setStopBits(QSerialPort::OneStop);
  serial.setFlowControl(QSerialPort::NoFlowControl);
  serial.setReadBufferSize(kInputBufferSize);
  QObject::connect(&serial, &QSerialPort::readyRead, &port, [this] { scheduleRx(); });
  QObject::connect(&serial, &QSerialPort::errorOccurred, &port,
                   [this](QSerialPort::SerialPortError error) { reportError(error); });
}

void TComPort::Line::scheduleRx() {
  // Posted rather than emitted here: Qt suppresses readyRead while a readyRead handler runs,
  // and a receive handler that pumps events must still see the bytes that arrive meanwhile.
  if (rxScheduled)
    return;
  rxScheduled = true;
  QMetaObject::invokeMethod(
      &port,
      [this] {
        rxScheduled = false;
        port.deliverRx();
      },
      Qt::QueuedConnection);
  // The bytes have left the descriptor for Qt's buffer: a wait of the box link that polls the
  // descriptor would sleep through them until its time-out, so it is woken to pump events.
  if (port.wake)
    port.wake->set();
}

void TComPort::Line::reportError(QSerialPort::SerialPortError error) {
  // Failures while opening are told by open()'s result; only errors of an open line are events.
  if (configuring || !serial.isOpen() || port.deviceGone)
    return;
  switch (error) {
  case QSerialPort::ReadError:
  case QSerialPort::WriteError:
  case QSerialPort::ResourceError:
    // Qt's own errors do not tell a vanished device from a failed transfer; the descriptor does.
    if (error == QSerialPort::ResourceError || DeviceHungUp(port.handle()))
      port.markGone();
    else
      port.reportLineErrors(ceIO);
    return;
  case QSerialPort::UnsupportedOperationError:
    port.reportLineErrors(ceMode);
    return;
  default:
    return;
  }
}

TComPort::TComPort(QObject *parent) : QObject(parent), line(std::make_unique<Line>(*this)) {}

TComPort::~TComPort() = default;

void TComPort::setPort(const QString &deviceName) {
  devicePath = deviceName;
  // Qt takes every name that does not start with "/" or "./" as one under /dev/.
  line->serial.setPortName(deviceName.contains(QLatin1Char('/'))
                               ? QFileInfo(deviceName).absoluteFilePath()
                               : deviceName);
}

bool TComPort::open() {
  QSerialPort &serial = line->serial;
  line->configuring = true;
  bool opened = serial.open(QIODevice::ReadWrite);
  if (opened && !LockDevice(handle())) {
    // Another program has the same device open under another name.
    serial.close();
    opened = false;
    lastOpenError = {BusyDeviceReason(), {}};
  } else if (opened) {
    serial.setDataTerminalReady(true);
    serial.setRequestToSend(false);
    // A refusal leaves the adapter as it was; noteAdapterLatency tells what that costs.
    lowLatencyRequest(handle());
    noteAdapterLatency();
  } else {
    lastOpenError = DescribeOpenFailure(devicePath, serial);
  }
  serial.clearError();
  if (opened && wake)
    wake->watch(handle());
  pendingErrors = 0;
  deviceGone = false;
  line->configuring = false;
  return opened;
}

void TComPort::close() {
  if (!line->serial.isOpen())
    return;
  if (wake)
    wake->unwatch(handle());
  line->serial.close();
}

bool TComPort::isOpen() const {
  return line->serial.isOpen();
}

bool TComPort::purge() {
  return line->serial.isOpen() && line->serial.clear(QSerialPort::AllDirections);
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
    markGone();
  return -1;
}

int TComPort::inputCount() const {
  return int(line->serial.bytesAvailable());
}

QByteArray TComPort::read(int count) {
  return line->serial.read(count);
}

int TComPort::handle() const {
  return line->serial.isOpen() ? int(line->serial.handle()) : -1;
}

void TComPort::awaitInput(int timeoutMs) {
  // Pulls what the driver holds into the port's buffer; errors arrive in reportError.
  line->serial.waitForReadyRead(timeoutMs);
}

} // namespace kelvaup::platform
