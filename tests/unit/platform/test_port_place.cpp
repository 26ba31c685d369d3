#include "platform/PortPlace.h"
#include "tests/support/FreshState.h"
#include "tests/unit/platform/OnThisSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvaup::platform::AdapterText;
using kelvaup::platform::LatencyAdvice;
using kelvaup::platform::LatencyCostPercent;
using kelvaup::platform::LinkedPlaceOfPort;
using kelvaup::platform::PlaceOfPort;
using kelvaup::platform::SysfsAdapterOfPort;
using kelvaup::platform::SysfsLatencyFile;

// A bench's folder of stable names: two adapters, each linked by its socket and by itself.
TEST(PortPlace, StableNamesLeadToTheDeviceWhateverNameThePortIsGivenBy) {
  if (kelvaup::platform::test::kOnWindows)
    GTEST_SKIP() << "the folder of stable names is Linux's; Windows tells the place itself";
  QTemporaryDir dir;
  const QString serial = dir.filePath(QStringLiteral("serial"));
  ASSERT_TRUE(QDir().mkpath(serial + QStringLiteral("/by-path")));
  ASSERT_TRUE(QDir().mkpath(serial + QStringLiteral("/by-id")));
  for (const char *device : {"ttyUSB0", "ttyUSB1"}) {
    QFile file(dir.filePath(QLatin1String(device)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const auto link = [&](const char *device, const QString &name) {
    ASSERT_TRUE(QFile::link(dir.filePath(QLatin1String(device)), serial + QLatin1Char('/') + name));
  };
  link("ttyUSB0", QStringLiteral("by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"));
  link("ttyUSB1", QStringLiteral("by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"));
  link("ttyUSB1", QStringLiteral("by-id/usb-FTDI_FT232R_A10KZ3-if00-port0"));

  const auto second = LinkedPlaceOfPort(dir.filePath(QStringLiteral("ttyUSB1")), serial);
  EXPECT_EQ(second.socket, serial + QStringLiteral("/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"));
  EXPECT_EQ(second.adapter, serial + QStringLiteral("/by-id/usb-FTDI_FT232R_A10KZ3-if00-port0"));
  // Given by its socket's name, the port is the same device.
  const auto bySocket = LinkedPlaceOfPort(second.socket, serial);
  EXPECT_EQ(bySocket.socket, second.socket);
  EXPECT_EQ(bySocket.adapter, second.adapter);

  const auto first = LinkedPlaceOfPort(dir.filePath(QStringLiteral("ttyUSB0")), serial);
  EXPECT_EQ(first.socket, serial + QStringLiteral("/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"));
  EXPECT_TRUE(first.adapter.isEmpty()); // an adapter without a serial number has no by-id name
}

TEST(PortPlace, APortWithoutAPlaceHasEmptyFields) {
  const auto place = PlaceOfPort(QStringLiteral("/no/such/port"));
  EXPECT_TRUE(place.socket.isEmpty());
  EXPECT_TRUE(place.adapter.isEmpty());
  EXPECT_TRUE(place.description.isEmpty());
  EXPECT_TRUE(place.usbId.isEmpty());
}

// A tty class folder as Linux lays it out: each device's driver a link into the bus's drivers,
// the FTDI driver's latency timer a file of its own.
TEST(PortPlace, TheDriverAndTheLatencyTimerComeFromTheTtyClass) {
  if (kelvaup::platform::test::kOnWindows)
    GTEST_SKIP() << "the tty class folder is Linux's; Windows keeps them in the registry";
  struct Row {
    const char *device;
    const char *latencyFile; // nullptr: no such file
    const char *driver;      // nullptr: no driver link
    std::optional<int> latencyMs;
  };
  const Row rows[] = {
      {"ttyUSB0", "16\n", "ftdi_sio", 16}, // the driver's default
      {"ttyUSB1", "1\n", "ftdi_sio", 1},
      {"ttyUSB2", "0", "ftdi_sio", 0},
      {"ttyACM0", nullptr, "cdc_acm", std::nullopt}, // no timer to tell
      {"ttyUSB3", "fast\n", "ftdi_sio", std::nullopt},
      {"ttyUSB4", "", "ftdi_sio", std::nullopt},
      {"ttyUSB5", "256\n", "ftdi_sio", std::nullopt}, // more than the chip holds
      {"ttyS0", nullptr, nullptr, std::nullopt},
  };
  QTemporaryDir dir;
  const QString tty = dir.filePath(QStringLiteral("class/tty"));
  const QString drivers = dir.filePath(QStringLiteral("bus/usb-serial/drivers"));
  for (const Row &row : rows) {
    const QString device = tty + QLatin1Char('/') + QLatin1String(row.device) + "/device";
    ASSERT_TRUE(QDir().mkpath(device));
    if (row.latencyFile) {
      QFile file(device + "/latency_timer");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(row.latencyFile);
    }
    if (row.driver) {
      const QString driver = drivers + QLatin1Char('/') + QLatin1String(row.driver);
      ASSERT_TRUE(QDir().mkpath(driver));
      ASSERT_TRUE(QFile::link(driver, device + "/driver"));
    }
  }
  for (const Row &row : rows) {
    const auto place = SysfsAdapterOfPort(QStringLiteral("/dev/") + row.device, tty);
    EXPECT_EQ(place.latencyMs, row.latencyMs) << row.device;
    EXPECT_EQ(place.driver, QLatin1String(row.driver ? row.driver : "")) << row.device;
  }

  // Given by a stable name, the port is its device's.
  QFile device(dir.filePath(QStringLiteral("ttyUSB0")));
  ASSERT_TRUE(device.open(QIODevice::WriteOnly));
  const QString byId = dir.filePath(QStringLiteral("usb-FTDI_FT232R_A10KZ3-if00-port0"));
  ASSERT_TRUE(QFile::link(device.fileName(), byId));
  EXPECT_EQ(SysfsAdapterOfPort(byId, tty).latencyMs, 16);
  EXPECT_EQ(SysfsLatencyFile(byId, tty), tty + "/ttyUSB0/device/latency_timer");
}

TEST(PortPlace, OnlyALatencyAboveTwoMillisecondsIsWorthAdvice) {
  StartFresh();
  const QString port = QStringLiteral("/dev/ttyUSB0");
  const auto advice = LatencyAdvice(port, 16);
  EXPECT_TRUE(advice.contains(port)) << advice.toStdString();
  EXPECT_TRUE(advice.contains(QStringLiteral("16 ms"))) << advice.toStdString();
  EXPECT_TRUE(advice.contains(QStringLiteral("15 %"))) << advice.toStdString();
  for (const std::optional<int> fast : {std::optional<int>(), std::optional<int>(2), {1}, {0}})
    EXPECT_TRUE(LatencyAdvice(port, fast).isEmpty()) << fast.value_or(-1);
  EXPECT_FALSE(LatencyAdvice(port, 3).isEmpty());
  EXPECT_EQ(LatencyCostPercent(16), 15); // about 16 ms lost against 90 on the line
  EXPECT_EQ(LatencyCostPercent(1), 1);
  EXPECT_EQ(LatencyCostPercent(0), 0);
}

TEST(PortPlace, TheAdapterTextLeavesOutWhatTheSystemDoesNotTell) {
  StartFresh();
  kelvaup::platform::PortPlace place;
  EXPECT_EQ(AdapterText(place), QString());
  place.driver = QStringLiteral("ftdi_sio");
  place.latencyMs = 16;
  EXPECT_EQ(AdapterText(place), QStringLiteral("ftdi_sio  latency 16 ms"));
  place.description = QStringLiteral("FT232R USB UART");
  place.usbId = QStringLiteral("0403:6001");
  EXPECT_EQ(AdapterText(place),
            QStringLiteral("FT232R USB UART  0403:6001  ftdi_sio  latency 16 ms"));
}
