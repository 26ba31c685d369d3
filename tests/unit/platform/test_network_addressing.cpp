// The derived box address, the ICMP echo, the ARP lookup and the maker check.
#include "core/BoxConstants.h"
#include "core/Ipv4Address.h"
#include "platform/ArpTable.h"
#include "platform/IcmpEcho.h"
#include "platform/NetworkAddressing.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <stdexcept>

#ifndef _WIN32
#include "tests/support/BoxNetwork.h"
#endif

using namespace kelvaup::core;
using namespace kelvaup::platform;

// Stricter than the reading into parts: signs, blanks and values above 255 are refused here, and
// exactly four parts are needed.
TEST(ReadIpv4Address, FourDecimalPartsFrom0To255ZeroPaddedOnesReadAsDecimal) {
  const struct {
    const char *text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"192.168.1.77", 0xC0A8014D},
      {"192.168.001.077", 0xC0A8014D}, // not octal 63
      {"010.000.000.089", 0x0A000059},
      {"1.2.3.0004", 0x01020304},
      {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF},
      {"", {}},
      {"1.2.3", {}}, // fewer parts: no reading gives what was meant
      {"1.2.3.4.5", {}},
      {"1.2.3.256", {}},
      {"1.2.3.-4", {}},
      {"1.2.3.+4", {}},
      {" 1.2.3.4", {}},
      {"1.2.3.4 ", {}},
      {"0x1.2.3.4", {}},
      {"1..3.4", {}},
      {"1.2.3.", {}},
      {"1.2.3.99999999999", {}},
  };
  for (const auto &c : cases) {
    const QString text = QString::fromLatin1(c.text);
    EXPECT_EQ(ReadIpv4Address(text), c.value) << c.text;
    if (c.value) {
      EXPECT_EQ(ReadIpv4Address(DottedIpv4(*c.value)), c.value) << c.text;
    }
  }
  EXPECT_EQ(DottedIpv4(0xC0A8014D), QStringLiteral("192.168.1.77"));
}

// 245 + 10 = 255 still fits. 246 + 10 = 256 does not and gives 11, and so does 250: past 255 the
// result is fixed, not a remainder. The first three parts are kept as typed, zeros included, and
// only the last is written anew.
TEST(DeriveBoxAddress, LastPartPlusTenWrappingToEleven) {
  const struct {
    const char *pc, *box;
  } cases[] = {
      {"10.0.0.5", "10.0.0.15"},          {"192.168.1.20", "192.168.1.30"},
      {"192.168.1.245", "192.168.1.255"}, {"192.168.1.246", "192.168.1.11"},
      {"192.168.1.250", "192.168.1.11"},  {"010.001.002.005", "010.001.002.15"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DeriveBoxAddress(QString::fromLatin1(c.pc)), QString::fromLatin1(c.box)) << c.pc;
}

TEST(DeriveBoxAddress, APcAddressThatIsNoAddressIsAConversionErrorNamingTheText) {
  for (const char *bad : {"10.0.0.x", "10.0.0.", "10.0.0", "", "10.0.0.0x1F", "10.1.2.300"}) {
    try {
      DeriveBoxAddress(QString::fromLatin1(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument &e) {
      // The message must hold the text in single quotes; for empty text that means a bare pair of
      // quotes.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos)
          << e.what();
    }
  }
}

TEST(Ping, LoopbackAnswers) {
  QString reason;
  const bool answered = IcmpEchoAnswered(0x7F000001, 5000, &reason);
  // A reason means that the echo could not be tried, which skips the test. No answer and no reason
  // goes on to the check and fails.
  if (!answered && !reason.isEmpty())
    GTEST_SKIP() << "ICMP echo not allowed here: " << reason.toStdString();
  EXPECT_TRUE(answered);
}

TEST(ListLocalAddresses, DottedIPv4WithoutAnyLoopback) {
  // A machine with no address but loopback gives an empty list, and the test passes without a
  // check.
  for (const QString &address : ListLocalAddresses()) {
    const QHostAddress ip(address);
    EXPECT_EQ(ip.protocol(), QAbstractSocket::IPv4Protocol) << address.toStdString();
    EXPECT_FALSE(address.startsWith(QLatin1String("127."))) << address.toStdString();
  }
}

namespace {
// Holds the awkward rows on purpose: one address on two devices, an entry without a MAC, and a
// last line that ends after the address.
const char *const kArpTable =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.1      0x1         0x2         52:54:00:12:34:56     *        eth0\n"
    "192.168.1.30     0x1         0x2         02:4b:56:0a:0b:0c     *        eth0\n"
    "192.168.1.31     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth1\n"
    "192.168.1.32\n";
}

// The table's lower-case MACs with colons come back in upper case with dashes, the form IsMakerMac
// is given further down.
TEST(MacFromArpTable, LooksUpTheAddress) {
  const struct {
    const char *address, *mac;
  } cases[] = {
      {"192.168.1.30", "02-4B-56-0A-0B-0C"},
      {"192.168.1.1", "AA-BB-CC-DD-EE-FF"},     // the last matching entry wins
      {"192.168.1.31", "00-00-00-00-00-00"},    // incomplete entry
      {"192.168.1.32", ""},                     // a cut line is no entry
      {"192.168.001.030", "02-4B-56-0A-0B-0C"}, // the address's value, however it was written
      {"192.168.1.99", ""},
  };
  // The dereference needs every address in the list to be readable, as an empty optional has no
  // value to pass on.
  for (const auto &c : cases)
    EXPECT_EQ(MacFromArpTable(QString::fromLatin1(kArpTable),
                              *ReadIpv4Address(QString::fromLatin1(c.address))),
              QString::fromLatin1(c.mac))
        << c.address;
  EXPECT_EQ(MacFromArpTable(QString(), 0xC0A8011E), QString());
}

// The comparison minds upper and lower case, so a MAC has to be in the form MacFromArpTable
// returns.
TEST(IsMakerMac, ComparesTheFirstEightCharacters) {
  EXPECT_TRUE(IsMakerMac(QString::fromLatin1(MakerOui) + QStringLiteral("-0A-0B-0C")));
  EXPECT_FALSE(IsMakerMac(QStringLiteral("52-54-00-0A-0B-0C")));
  EXPECT_FALSE(IsMakerMac(QStringLiteral("02-4b-56-0a-0b-0c")));
  EXPECT_FALSE(IsMakerMac(QString()));
}

// The system's table reads as MacFromArpTable expects: a header line, then the address first
// and a MAC with colons fourth on every line.
TEST(ReadArpTable, HasTheLayoutMacFromArpTableReads) {
  const std::optional<QString> table = ReadArpTable();
  if (!table)
    GTEST_SKIP() << "the system's ARP table cannot be read here";
  const QStringList lines = table->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines[0].startsWith(QLatin1String("IP address"))) << lines[0].toStdString();
  // Starts at 1 because the header's titles contain blanks themselves and would not split into the
  // same columns.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    // simplified() shrinks the padding between columns to one blank each, so index 3 is the MAC
    // after address, type and flags.
    const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
    ASSERT_GE(fields.size(), 4) << lines[i].toStdString();
    EXPECT_TRUE(ReadIpv4Address(fields[0])) << lines[i].toStdString();
    // Six pairs of digits and five colons make 17 characters.
    EXPECT_EQ(fields[3].size(), 17) << lines[i].toStdString();
    EXPECT_EQ(fields[3].count(QLatin1Char(':')), 5) << lines[i].toStdString();
  }
}

#ifdef _WIN32
// Bears the same name as the test for other systems, so a Windows run lists it as skipped instead
// of lacking it.
TEST(BoxInNamespace, PingFindsTheMakerMac) {
  GTEST_SKIP() << "network namespaces are Linux's";
}
#else
TEST(BoxInNamespace, PingFindsTheMakerMac) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to create network namespaces";
  BoxNetwork box;
  ASSERT_TRUE(box.Up()) << box.error().toStdString();
  ASSERT_TRUE(box.EnterPc()) << box.error().toStdString();

  // The PC's address being the only one shows that the process now sees the namespace and not the
  // host's network.
  EXPECT_EQ(ListLocalAddresses(), QStringList{BoxNetwork::pcAddress()});
  bool answered = false; // the link may take a moment to come up
  // Up to ten tries of one second each, ending at the first answer.
  for (int attempt = 0; attempt < 10 && !answered; ++attempt)
    answered = IcmpEchoAnswered(*ReadIpv4Address(BoxNetwork::boxAddress()), 1000, nullptr);
  ASSERT_TRUE(answered);
  // Asked only after an answered echo: to exchange packets with the box the system had to learn
  // its MAC, so the ARP table has an entry by now.
  const QString found = MacForAddress(*ReadIpv4Address(BoxNetwork::boxAddress()));
  EXPECT_EQ(found, box.boxMac().replace(QLatin1Char(':'), QLatin1Char('-')));
  EXPECT_TRUE(IsMakerMac(found));
  EXPECT_FALSE(IcmpEchoAnswered(*ReadIpv4Address(QStringLiteral("10.213.0.9")), 500, nullptr))
      << "nobody has that address";
}
#endif
