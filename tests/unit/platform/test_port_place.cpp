#include "platform/PortPlace.h"
#include "tests/unit/platform/OnThisSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvaup::platform::LinkedPlaceOfPort;
using kelvaup::platform::PlaceOfPort;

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
