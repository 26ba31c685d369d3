#include "platform/ComPort.h"

#include "core/Timeouts.h"
#include "platform/ReceiveEvent.h"

#include <QByteArray>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace kelvaup::platform {

// Windows has no way to poll a serial handle, so a reader thread reads it: the port is opened
// for overlapped I/O, and each read waits in the driver for the first byte (or a while, so the
// line's errors and its end are taken at every round), outside the lock, while the GUI thread
// writes on the same handle. close() ends a pending read with CancelIoEx. The GUI thread hears
// of what was read through a posted call, a blocked wait through the receive event and
// waitForEvents through a condition variable.
struct TComPort::Line {
  enum class Round { Read, Idle, Gone };
  // The reader thread: rounds until close() stops it or the device is gone.
  void readUntilStopped(TComPort &port, std::stop_token stop);
  // One round of the reader: something was read, nothing was, or the device is gone.
  Round readRound(TComPort &port, std::stop_token stop);
  // Called with lock held: lets the GUI thread, a blocked wait and waitForEvents know.
  void tell(TComPort &port);
  // On the GUI thread: turns what the reader found into the port's errors or its end.
  void takeNews(TComPort &port);

  HANDLE device = INVALID_HANDLE_VALUE;
  HANDLE readDone = nullptr;  // the reader's overlapped read ended
  HANDLE writeDone = nullptr; // the GUI thread's overlapped write ended
  std::mutex lock;
  std::condition_variable news;     // the reader told something
  std::condition_variable_any room; // the port's user took input, or the reader may pause
  // Guarded by lock:
  QByteArray input;         // read from the device, not yet by the port's user
  unsigned errors = 0;      // ComError bits not yet taken
  bool ended = false;       // the device went away
  bool posted = false;      // a takeNews is on its way to the GUI thread
  unsigned long told = 0;   // counts tell()
  unsigned long purged = 0; // counts purges: what a read brought from before one is dropped
  bool failing = false;     // the last round failed; one failure is reported per run of them
  bool readerEnded = false; // the reader thread has left its loop
  std::jthread reader;
};

namespace {

QString SystemMessage(DWORD error) {
  wchar_t *text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                           : QStringLiteral("System error %1").arg(error);
  LocalFree(text);
  return message;
}

PortOpenError DescribeOpenFailure(DWORD error) {
  // A serial port that is there but refused is one that another program has open.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
    return {SystemMessage(error) +
                QStringLiteral(" Another program holds the port; close it there and try again."),
            {}};
  return {SystemMessage(error), {}};
}

// Errors of an open port's calls that mean the device itself is gone (an adapter pulled): the
// drivers and Wine do not agree on one.
bool DeviceGoneError(DWORD error) {
  switch (error) {
  case ERROR_ACCESS_DENIED:
  case ERROR_BAD_COMMAND:
  case ERROR_DEVICE_REMOVED:
  case ERROR_DEVICE_NOT_CONNECTED:
  case ERROR_GEN_FAILURE:
  case ERROR_INVALID_HANDLE:
  case ERROR_NOT_READY:
  case ERROR_OPERATION_ABORTED:
    return true;
  default:
    return false;
  }
}

unsigned LineErrors(DWORD flags) {
  static constexpr std::array<std::pair<DWORD, unsigned>, 8> kBits{{
      {CE_FRAME, ceFrame},
      {CE_OVERRUN, ceOverrun},
      {CE_RXPARITY, ceRxParity},
      {CE_BREAK, ceBreak},
      {CE_IOE, ceIO},
      {CE_MODE, ceMode},
      {CE_RXOVER, ceRxOver},
      {CE_TXFULL, ceTxFull},
  }};
  unsigned errors = 0;
  for (const auto &[flag, bit] : kBits)
    if (flags & flag)
      errors |= bit;
  return errors;
}

// "COM7" and "\\.\COM7" alike; the prefix is what makes COM10 and above open at all.
std::wstring DeviceName(const QString &name) {
  const QString prefix = QStringLiteral("\\\\.\\");
  return (name.startsWith(prefix) ? name : prefix + name).toStdWString();
}

// Waits for an overlapped call on device to end; the bytes it moved, or the failure.
bool Finish(HANDLE device, BOOL started, OVERLAPPED &call, DWORD &moved) {
  if (!started && GetLastError() != ERROR_IO_PENDING)
    return false;
  return GetOverlappedResult(device, &call, &moved, TRUE);
}

// 115200 8N1, no flow control of any kind, DTR on, RTS off.
bool Configure(HANDLE device) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb))
    return false;
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  if (!SetCommState(device, &dcb)) {
    // A line without modem control lines refuses DTR/RTS; it still carries the bytes.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    if (!SetCommState(device, &dcb))
      return false;
  }
  // A read returns at once with what is waiting, else with the first byte that arrives, else
  // after kSerialReaderWait; a write may take its base time plus a time per byte, as the box
  // link's synchronous writes allow.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = DWORD(core::kSerialReaderWait.count());
  timeouts.WriteTotalTimeoutMultiplier = DWORD(core::kSerialWritePerByte.count());
  timeouts.WriteTotalTimeoutConstant = DWORD(core::kSerialWriteBase.count());
  return SetCommTimeouts(device, &timeouts);
}

} // namespace

TComPort::Line::Round TComPort::Line::readRound(TComPort &port, std::stop_token stop) {
  qsizetype free = 0;
  unsigned long purges = 0;
  {
    // A full input buffer is not read until its user took some: the driver keeps the rest.
    std::unique_lock guard(lock);
    room.wait(guard, stop, [&] { return input.size() < kInputBufferSize; });
    if (stop.stop_requested())
      return Round::Idle;
    free = kInputBufferSize - input.size();
    purges = purged;
  }
  DWORD flags = 0;
  COMSTAT status{}; // without it Wine does not ask the device and misses its end
  DWORD count = 0;
  OVERLAPPED call{};
  call.hEvent = readDone;
  bool ok = ClearCommError(device, &flags, &status);
  // What waits is read whole; with nothing waiting, one byte is waited for. Wine ends a read
  // only when it has all the bytes asked for, whatever the time-outs say.
  const DWORD wanted = status.cbInQue > 0 ? std::min(status.cbInQue, DWORD(free)) : 1;
  QByteArray got(qsizetype(wanted), Qt::Uninitialized);
  if (ok)
    ok = Finish(device, ReadFile(device, got.data(), wanted, nullptr, &call), call, count);
  const DWORD failure = ok ? ERROR_SUCCESS : GetLastError();
  // close() cancelled the read: not the device's end.
  if (!ok && failure == ERROR_OPERATION_ABORTED && stop.stop_requested())
    return Round::Idle;
  std::lock_guard guard(lock);
  if (purges == purged)
    input.append(got.constData(), qsizetype(count));
  unsigned found = LineErrors(flags);
  if (!ok && DeviceGoneError(failure))
    ended = true;
  else if (!ok && !failing)
    found |= ceIO;
  failing = !ok;
  errors |= found;
  if (ended || found || count > 0)
    tell(port);
  return ended ? Round::Gone : count > 0 ? Round::Read : Round::Idle;
}

void TComPort::Line::readUntilStopped(TComPort &port, std::stop_token stop) {
  while (!stop.stop_requested()) {
    const auto began = std::chrono::steady_clock::now();
    const Round round = readRound(port, stop);
    if (round == Round::Gone)
      return;
    // Real drivers come back empty only after kSerialReaderWait; a short pause keeps one that
    // does not wait from spinning.
    if (round == Round::Idle &&
        std::chrono::steady_clock::now() - began < core::kSerialReaderWait / 2) {
      std::unique_lock guard(lock);
      room.wait_for(guard, stop, core::kSerialPollPause, [] { return false; });
    }
  }
}

void TComPort::Line::tell(TComPort &port) {
  ++told;
  news.notify_all();
  if (port.wake)
    port.wake->set();
  if (std::exchange(posted, true))
    return;
  QMetaObject::invokeMethod(
      &port,
      [this, &port] {
        {
          std::lock_guard guard(lock);
          posted = false;
        }
        takeNews(port);
        port.deliverRx();
      },
      Qt::QueuedConnection);
}

void TComPort::Line::takeNews(TComPort &port) {
  unsigned found = 0;
  bool gone = false;
  {
    std::lock_guard guard(lock);
    found = std::exchange(errors, 0u);
    gone = ended;
  }
  if (gone)
    port.markGone();
  else if (found && !port.deviceGone)
    port.reportLineErrors(found);
}

TComPort::TComPort(QObject *parent) : QObject(parent), line(std::make_unique<Line>()) {}

TComPort::~TComPort() {
  close();
}

void TComPort::setPort(const QString &deviceName) {
  devicePath = deviceName;
}

bool TComPort::open() {
  close();
  const std::wstring name = DeviceName(devicePath);
  const HANDLE device = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    lastOpenError = DescribeOpenFailure(GetLastError());
    return false;
  }
  // The driver may round the buffer sizes or keep its own: a request, not a condition.
  SetupComm(device, kInputBufferSize, kInputBufferSize);
  if (!Configure(device)) {
    lastOpenError = DescribeOpenFailure(GetLastError());
    CloseHandle(device);
    return false;
  }
  line->device = device;
  line->readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  line->writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pendingErrors = 0;
  deviceGone = false;
  line->readerEnded = false;
  line->reader = std::jthread([this](std::stop_token stop) {
    line->readUntilStopped(*this, stop);
    std::lock_guard guard(line->lock);
    line->readerEnded = true;
    line->news.notify_all();
  });
  noteAdapterLatency();
  return true;
}

void TComPort::close() {
  if (!isOpen())
    return;
  line->reader.request_stop();
  // Ends the reader's pending read at once. A read it had not started yet when the cancel came
  // is cancelled at the next pass: under Wine it would wait for a byte however long that takes.
  for (;;) {
    CancelIoEx(line->device, nullptr);
    std::unique_lock guard(line->lock);
    if (line->news.wait_for(guard, core::kSerialCancelPass, [this] { return line->readerEnded; }))
      break;
  }
  line->reader = {}; // joins the reader
  CloseHandle(line->device);
  CloseHandle(line->readDone);
  CloseHandle(line->writeDone);
  line->device = INVALID_HANDLE_VALUE;
  line->readDone = line->writeDone = nullptr;
  std::lock_guard guard(line->lock);
  line->input.clear();
  line->errors = 0;
  line->ended = false;
  line->failing = false;
}

bool TComPort::isOpen() const {
  return line->device != INVALID_HANDLE_VALUE;
}

bool TComPort::purge() {
  if (!isOpen())
    return false;
  std::lock_guard guard(line->lock);
  line->input.clear();
  ++line->purged;
  line->room.notify_all();
  return PurgeComm(line->device, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

int TComPort::write(const char *data, int count) {
  if (!isOpen())
    return -1;
  // The write time-outs set at open bound the call; what the driver took by then is returned.
  DWORD written = 0;
  OVERLAPPED call{};
  call.hEvent = line->writeDone;
  if (Finish(line->device, WriteFile(line->device, data, DWORD(count), nullptr, &call), call,
             written))
    return int(written);
  if (DeviceGoneError(GetLastError()))
    markGone();
  return -1;
}

int TComPort::inputCount() const {
  std::lock_guard guard(line->lock);
  return int(line->input.size());
}

QByteArray TComPort::read(int count) {
  std::lock_guard guard(line->lock);
  const QByteArray bytes = line->input.left(count);
  line->input.remove(0, bytes.size());
  line->room.notify_all();
  return bytes;
}

int TComPort::handle() const {
  return -1;
}

void TComPort::awaitInput(int timeoutMs) {
  {
    std::unique_lock guard(line->lock);
    const unsigned long seen = line->told;
    line->news.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                        [&] { return line->told != seen || line->ended; });
  }
  line->takeNews(*this);
}

} // namespace kelvaup::platform
