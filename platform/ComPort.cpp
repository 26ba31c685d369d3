#include "platform/ComPort.h"

#include "platform/PortPlace.h"
#include "platform/ReceiveEvent.h"

#include <QDeadlineTimer>
#include <utility>

namespace kelvaup::platform {

namespace {

LatencyLookup latencyLookup = AdapterLatency;

} // namespace

LatencyLookup ReplaceLatencyLookup(LatencyLookup lookup) {
  return std::exchange(latencyLookup, lookup);
}

QString TComPort::port() const {
  return devicePath;
}

unsigned TComPort::waitForEvents(unsigned kinds, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    const int waiting = isOpen() ? inputCount() : 0;
    unsigned occurred = pendingErrors ? unsigned(evError) : 0u;
    if (waiting > 0)
      occurred |= evRxChar;
    if (waiting >= kInputBufferSize * 8 / 10)
      occurred |= evRx80Full;
    occurred &= kinds;
    if (occurred || !isOpen() || deviceGone || deadline.hasExpired())
      return occurred;
    awaitInput(int(deadline.remainingTime()));
  }
}

unsigned TComPort::lineErrors() {
  return std::exchange(pendingErrors, 0u);
}

void TComPort::deliverRx() {
  const int count = inputCount();
  if (count > 0 && (watchedEvents & evRxChar))
    emit OnRxChar(count);
}

void TComPort::reportLineErrors(unsigned errors) {
  if (watchedEvents & evError)
    emit OnError(errors);
  else
    pendingErrors |= errors;
}

void TComPort::markGone() {
  if (deviceGone)
    return;
  deviceGone = true;
  // Told from the event loop: the line's user may be inside a write or a receive handler. Waits
  // that block on the receive event are woken to pump events.
  QMetaObject::invokeMethod(this, &TComPort::OnGone, Qt::QueuedConnection);
  if (wake)
    wake->set();
}

void TComPort::noteAdapterLatency() {
  adapterAdvice.clear();
  if (advisedPorts.contains(devicePath))
    return;
  adapterAdvice = LatencyAdvice(devicePath, latencyLookup(devicePath));
  if (!adapterAdvice.isEmpty())
    advisedPorts << devicePath;
}

} // namespace kelvaup::platform
