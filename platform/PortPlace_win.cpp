#include "platform/PortPlace.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <QRegularExpression>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <vector>

namespace kelvaup::platform {

namespace {

// A text property of the device; for a list of texts, its first.
QString Property(HDEVINFO devices, SP_DEVINFO_DATA &device, DWORD property) {
  std::vector<wchar_t> text(1024, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr,
                                         reinterpret_cast<BYTE *>(text.data()),
                                         DWORD((text.size() - 1) * sizeof(wchar_t)), nullptr))
    return {};
  return QString::fromWCharArray(text.data());
}

// What the device's driver keeps in its own key: the COM name it gave the port and, for the
// common FTDI driver, the latency timer in milliseconds (readable without administrator rights).
struct DriverValues {
  QString portName;
  std::optional<int> latencyMs;
};

DriverValues DriverValuesOf(HDEVINFO devices, SP_DEVINFO_DATA &device) {
  DriverValues values;
  const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE)
    return values;
  wchar_t name[64] = {};
  DWORD size = sizeof name - sizeof(wchar_t);
  if (RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE *>(name), &size) ==
      ERROR_SUCCESS)
    values.portName = QString::fromWCharArray(name);
  DWORD latency = 0;
  DWORD type = 0;
  size = sizeof latency;
  if (RegQueryValueExW(key, L"LatencyTimer", nullptr, &type, reinterpret_cast<BYTE *>(&latency),
                       &size) == ERROR_SUCCESS &&
      type == REG_DWORD && latency <= 255)
    values.latencyMs = int(latency);
  RegCloseKey(key);
  return values;
}

QString InstanceOf(HDEVINFO devices, SP_DEVINFO_DATA &device) {
  wchar_t id[512] = {};
  if (!SetupDiGetDeviceInstanceIdW(devices, &device, id, DWORD(std::size(id) - 1), nullptr))
    return {};
  return QString::fromWCharArray(id);
}

// "vvvv:pppp" from a hardware id such as USB\VID_0403&PID_6001&REV_0600.
QString UsbIdOf(const QString &hardwareId) {
  static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})&PID_([0-9A-F]{4})"),
                                      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = ids.match(hardwareId);
  return match.hasMatch() ? (match.captured(1) + QLatin1Char(':') + match.captured(2)).toLower()
                          : QString();
}

} // namespace

PortPlace PlaceOfPort(const QString &port) {
  PortPlace place;
  const QString name = QString(port).remove(QStringLiteral("\\\\.\\"));
  const HDEVINFO devices =
      SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE)
    return place;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    const DriverValues values = DriverValuesOf(devices, device);
    if (values.portName.compare(name, Qt::CaseInsensitive) != 0)
      continue;
    place.latencyMs = values.latencyMs;
    place.driver = Property(devices, device, SPDRP_SERVICE);
    place.socket = Property(devices, device, SPDRP_LOCATION_PATHS);
    place.adapter = InstanceOf(devices, device);
    place.description = Property(devices, device, SPDRP_DEVICEDESC);
    place.usbId = UsbIdOf(Property(devices, device, SPDRP_HARDWAREID));
    break;
  }
  SetupDiDestroyDeviceInfoList(devices);
  return place;
}

std::optional<int> AdapterLatency(const QString &port) {
  return PlaceOfPort(port).latencyMs;
}

QString LatencyAdvice(const QString &port, std::optional<int> latencyMs) {
  if (!latencyMs || *latencyMs <= kFastAdapterMs)
    return {};
  return i18n::FormatText(i18n::Text(i18n::Msg::AdapterLatencyWindows),
                          {port, *latencyMs, LatencyCostPercent(*latencyMs)});
}

} // namespace kelvaup::platform
