// The port list as the user picks from it: the system's ports and the names KELVAUP_PORTS adds,
// each once, in the order of the system the program runs on.

#include "platform/SerialPorts.h"
#include "tests/unit/platform/OnThisSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvaup::platform;

TEST(SerialPorts, AddedNamesAppearOnceInTheSystemsOrder) {
  qputenv("KELVAUP_PORTS", "COM10,COM2,com3,COM10,COM1");
  const std::optional<QStringList> ports = ListSerialPorts();
  qunsetenv("KELVAUP_PORTS");
  ASSERT_TRUE(ports);
  const QStringList added = {"COM1", "COM2", "com3", "COM10"};
  for (const QString &name : added)
    EXPECT_EQ(ports->count(name), 1) << name.toStdString();

  QStringList seen; // the added names in the order the list shows them
  for (const QString &name : *ports) {
    if (added.contains(name))
      seen << name;
  }
  if (test::kOnWindows) {
    EXPECT_EQ(seen, added) << "numbers by their value, case aside: COM2 before COM10";
  } else {
    EXPECT_TRUE(std::is_sorted(ports->begin(), ports->end())) << "device paths as text";
  }
}
