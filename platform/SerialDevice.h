#pragma once
// The serial device as Linux sees it, under the Linux TComPort (ComPort_linux.cpp), which keeps
// the Qt part; its form is ComPort_posix.cpp. Windows needs none of it: ComPort_win.cpp talks to
// the device itself.

#include "platform/ComPort.h"

#include <QDeadlineTimer>
#include <QString>

namespace kelvaup::platform {

// The system's words for a device that is not there, and for one another program holds.
QString MissingDeviceReason();
QString BusyDeviceReason();

// Qt's serial layer reports a port another program holds (its lock file, or exclusive mode) as a
// permission error too: "permission denied" with the device's group, whose members may open it,
// only when the user may not open the device at path; "busy" otherwise.
PortOpenError DescribeRefusedDevice(const QString &path);

// Locks the open device behind handle for this program (an advisory lock on the device itself,
// which every name of it shares: a link, the node); false when another program holds it.
// Qt's lock file is named after the path, and root passes its exclusive mode.
bool LockDevice(int handle);

// Whether the open device behind handle went away (a hung-up line, an error, a descriptor that no
// longer refers to the device): Qt's own errors do not tell it.
bool DeviceHungUp(int handle);

// How a write straight to the device ended: the bytes the driver took, and whether the device
// failed or is gone. A write the deadline cut short is Written with fewer bytes.
struct DeviceWrite {
  enum class End { Written, Failed, Gone };
  int written = 0;
  End end = End::Written;
};

// Writes count bytes to the open device behind handle until the driver took them all or the
// deadline passes. Straight to the device, so that the count is what the driver took; Qt's own
// write buffer would accept everything at once and send it later.
DeviceWrite WriteToDevice(int handle, const char *data, int count, QDeadlineTimer deadline);

// Asks the driver behind handle to hand received bytes on at once (the serial line's
// low-latency flag, which a user may set without root; the common FTDI driver then lowers its
// latency timer to 1 ms). False when the driver refuses: a pseudo-terminal or a driver without
// the flag, which is harmless.
bool RequestLowLatency(int handle);

// The request every open makes, RequestLowLatency at first; a test puts its own in and gets the
// one before back.
using LowLatencyRequest = bool (*)(int handle);
LowLatencyRequest ReplaceLowLatencyRequest(LowLatencyRequest request);

} // namespace kelvaup::platform
