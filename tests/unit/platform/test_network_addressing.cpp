// Address rules, ICMP echo, ARP lookup and the maker check.
#include "BoxConstants.h"
#include "BoxNetwork.h"
#include "NetworkAddressing.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QProcess>

#include <stdexcept>
#include <unistd.h>

TEST(DeriveBoxAddress, LastPartPlusTenWrappingToEleven) {
  const struct {
    const char *pc, *box;
  } cases[] = {
      {"10.0.0.5", "10.0.0.15"},          {"192.168.1.20", "192.168.1.30"},
      {"192.168.1.245", "192.168.1.255"}, {"192.168.1.246", "192.168.1.11"},
      {"192.168.1.250", "192.168.1.11"},  {"10.1.2.300", "10.1.2.11"},
      {"10.1.2.2147483647", "10.1.2.11"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DeriveBoxAddress(QString::fromLatin1(c.pc)), QString::fromLatin1(c.box)) << c.pc;
}

TEST(DeriveBoxAddress, NonDecimalLastPartIsAConversionErrorNamingTheText) {
  for (const char *bad : {"10.0.0.x", "10.0.0.", "10.0.0", "", "10.0.0.0x1F"}) {
    try {
      DeriveBoxAddress(QString::fromLatin1(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos)
          << e.what();
    }
  }
}

TEST(FetchToken, LeadingPartAndRemoval) {
  const struct {
    const char *text;
    bool remove;
    const char *token, *rest;
  } cases[] = {
      {"10.0.0.5", true, "10", "0.0.5"},
      {"10.0.0.5", false, "10", "10.0.0.5"},
      {"5", true, "5", ""},
      {"5", false, "5", "5"},
      {".5", true, "", "5"},
      {"", true, "", ""},
      {"a..b", true, "a", ".b"},
  };
  for (const auto &c : cases) {
    QString text = QString::fromLatin1(c.text);
    EXPECT_EQ(FetchToken(text, QLatin1Char('.'), c.remove), QString::fromLatin1(c.token)) << c.text;
    EXPECT_EQ(text, QString::fromLatin1(c.rest)) << c.text;
  }
}

TEST(AddressFromText, FourDecimalPartsKeepingTheirLow8Bits) {
  EXPECT_EQ(AddressFromText(QStringLiteral("192.168.1.20")), 0xC0A80114u);
  EXPECT_EQ(AddressFromText(QStringLiteral("10.0.0.300")), 0x0A00002Cu);
  EXPECT_EQ(AddressFromText(QStringLiteral("256.257.0.1")), 0x00010001u);
  EXPECT_EQ(AddressFromText(QStringLiteral("1.2.3.4.5")), 0x01020304u);
  for (const char *bad : {"", "1.2.3", "1.2.x.4", "1.2.3.4x", "a.b.c.d"})
    EXPECT_THROW(AddressFromText(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST(Ping, MalformedAddressIsFalseWithoutReason) {
  for (const char *bad : {"", "127.0.0", "127.0.0.x"}) {
    QString reason;
    EXPECT_FALSE(doPing(QString::fromLatin1(bad), 500, &reason)) << bad;
    EXPECT_TRUE(reason.isEmpty()) << bad;
  }
  EXPECT_THROW(PingHost(QStringLiteral("127.0.x.1"), 500), std::invalid_argument);
}

TEST(Ping, LoopbackAnswers) {
  QString reason;
  const bool answered = doPing(QStringLiteral("127.0.0.1"), 5000, &reason);
  if (!answered && !reason.isEmpty())
    GTEST_SKIP() << "ICMP echo not allowed here: " << reason.toStdString();
  EXPECT_TRUE(answered);
}

TEST(ListLocalAddresses, DottedIPv4WithoutAnyLoopback) {
  for (const QString &address : ListLocalAddresses()) {
    const QHostAddress ip(address);
    EXPECT_EQ(ip.protocol(), QAbstractSocket::IPv4Protocol) << address.toStdString();
    EXPECT_FALSE(address.startsWith(QLatin1String("127."))) << address.toStdString();
  }
}

namespace {
const char *const kArpTable =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.1      0x1         0x2         52:54:00:12:34:56     *        eth0\n"
    "192.168.1.30     0x1         0x2         02:4b:56:0a:0b:0c     *        eth0\n"
    "192.168.1.31     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth1\n"
    "192.168.1.32\n";
}

TEST(MacFromArpTable, LooksUpTheAddress) {
  const struct {
    const char *address, *mac;
  } cases[] = {
      {"192.168.1.30", "02-4B-56-0A-0B-0C"},
      {"192.168.1.1", "AA-BB-CC-DD-EE-FF"},   // the last matching entry wins
      {"192.168.1.31", "00-00-00-00-00-00"},  // incomplete entry
      {"192.168.1.32", ""},                   // a cut line is no entry
      {"192.168.1.286", "02-4B-56-0A-0B-0C"}, // parts are taken as for the ping
      {"192.168.1.99", ""},
      {"192.168.1", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MacFromArpTable(QString::fromLatin1(kArpTable), QString::fromLatin1(c.address)),
              QString::fromLatin1(c.mac))
        << c.address;
  EXPECT_EQ(MacFromArpTable(QString(), QStringLiteral("192.168.1.30")), QString());
}

TEST(IsMakerMac, ComparesTheFirstEightCharacters) {
  EXPECT_TRUE(IsMakerMac(QString::fromLatin1(MakerOui) + QStringLiteral("-0A-0B-0C")));
  EXPECT_FALSE(IsMakerMac(QStringLiteral("52-54-00-0A-0B-0C")));
  EXPECT_FALSE(IsMakerMac(QStringLiteral("02-4b-56-0a-0b-0c")));
  EXPECT_FALSE(IsMakerMac(QString()));
}

TEST(BoxInNamespace, PingFindsTheMakerMac) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to create network namespaces";
  BoxNetwork box;
  ASSERT_TRUE(box.Up()) << box.error().toStdString();
  ASSERT_TRUE(box.EnterPc()) << box.error().toStdString();

  EXPECT_EQ(ListLocalAddresses(), QStringList{BoxNetwork::pcAddress()});
  bool answered = false; // the link may take a moment to come up
  for (int attempt = 0; attempt < 10 && !answered; ++attempt)
    answered = PingHost(BoxNetwork::boxAddress(), 1000);
  ASSERT_TRUE(answered);
  const QString found = MacForAddress(BoxNetwork::boxAddress());
  EXPECT_EQ(found, box.boxMac().replace(QLatin1Char(':'), QLatin1Char('-')));
  EXPECT_TRUE(IsMakerMac(found));
  EXPECT_FALSE(PingHost(QStringLiteral("10.213.0.9"), 500)) << "nobody has that address";
}
