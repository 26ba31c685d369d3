// "Use Network" for real: the simulated box sits in a network namespace of its own behind a
// veth link, so the maker check reads a real ARP entry, the echoes are real ICMP, and the
// attach moves the box link to UDP (or the HTTP hand-over finds the box reachable).
#include "tests/integration/session/SimConnection.h"
#include "tests/support/BoxNetwork.h"
#include "tests/support/FreshState.h"
#include "tests/support/SimProcess.h"

#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "link/kvtest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <thread>

using namespace kelvaup::core;

namespace {

QJsonObject Section(const QJsonObject &state, const char *name) {
  return state[QLatin1String(name)].toObject();
}

class ConnectNetwork : public FreshStateTest {
protected:
  void SetUp() override {
    if (!BoxNetwork::Possible())
      GTEST_SKIP() << "needs root and the ip tool to put the simulated box in a network namespace";
    FreshStateTest::SetUp();
  }

  // Starts the box in its namespace and connects to it with "Use Network" ticked and the
  // addresses as typed.
  void ConnectTo(BoxNetwork &net, SimProcess &sim, SimConnection &pc, const char *model,
                 QStringList faults = {}, const QString &pcIp = BoxNetwork::pcAddress(),
                 const QString &boxIp = BoxNetwork::boxAddress()) {
    ASSERT_NO_FATAL_FAILURE(StartBox(net, sim, pc, model, faults, pcIp, boxIp));
    ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {BoxNetwork::pcAddress()}));
    ASSERT_TRUE(pc.RunUntilReady()) << "status: " << pc.host.statusText.toStdString();
  }

  // The box in its namespace, and the front end's network settings, before Connect.
  void StartBox(BoxNetwork &net, SimProcess &sim, SimConnection &pc, const char *model,
                const QStringList &faults = {}, const QString &pcIp = BoxNetwork::pcAddress(),
                const QString &boxIp = BoxNetwork::boxAddress()) {
    ASSERT_TRUE(net.Up()) << net.error().toStdString();
    ASSERT_TRUE(net.EnterPc()) << net.error().toStdString();
    sim.setNetworkNamespace(net.boxNamespace());
    ASSERT_TRUE(sim.start(QStringList{"--model", model, "--banner-every", "0.2", "--ip",
                                      BoxNetwork::boxAddress(), "--udp-port", "19286",
                                      "--udp-peer-port", "19286", "--http-port", "80"} +
                          faults))
        << sim.error();
    pc.host.useNet = true;
    pc.host.pcIp = pcIp;
    pc.host.boxIp = boxIp;
  }
};

TEST_F(ConnectNetwork, PacketModelAttachesOverUdp) {
  BoxNetwork net;
  SimProcess sim;
  SimConnection pc;
  ConnectTo(net, sim, pc, "KV41");
  EXPECT_TRUE(pc.host.messages.empty()) << "a box with the maker's MAC is not warned about";
  EXPECT_TRUE(pc.host.logged(QStringLiteral("Found MAC 02-4B-56-00-00-01 for IP 10.213.0.2")));
  EXPECT_EQ(pc.host.statusText, QStringLiteral("Box attached and ready"));
  EXPECT_TRUE(pc.link.udp_mode);
  EXPECT_EQ(pc.link.device, 1);

  const QJsonObject state = sim.state();
  const QJsonObject attach = Section(Section(state, "attach"), "last_request");
  EXPECT_EQ(attach["box_ip"].toString(), QStringLiteral("10.213.0.2"));
  EXPECT_EQ(attach["pc_ip"].toString(), QStringLiteral("10.213.0.1"));
  EXPECT_GT(Section(state, "transports")["udp_packets_in"].toInt(), 0) << "SendNop went over UDP";
  pc.connection.Disconnect();
  EXPECT_FALSE(pc.udp.Listening());
}

// Zero-padded parts are decimal everywhere: the echo, the maker check, the attach and the UDP
// socket reach the one box (the system's loose reader took "010" as octal 8).
TEST_F(ConnectNetwork, ZeroPaddedAddressesReachTheSameBoxOverUdp) {
  BoxNetwork net;
  SimProcess sim;
  SimConnection pc;
  ConnectTo(net, sim, pc, "KV41", {}, QStringLiteral("010.213.000.001"),
            QStringLiteral("010.213.000.002"));
  EXPECT_TRUE(pc.host.messages.empty()) << "the maker check found the box's MAC";
  EXPECT_EQ(pc.host.statusText, QStringLiteral("Box attached and ready"));
  EXPECT_TRUE(pc.link.udp_mode);
  const QJsonObject state = sim.state();
  const QJsonObject attach = Section(Section(state, "attach"), "last_request");
  EXPECT_EQ(attach["box_ip"].toString(), QStringLiteral("10.213.0.2"));
  EXPECT_EQ(attach["pc_ip"].toString(), QStringLiteral("10.213.0.1"));
  EXPECT_GT(Section(state, "transports")["udp_packets_in"].toInt(), 0) << "SendNop went over UDP";
  pc.connection.Disconnect();
}

TEST_F(ConnectNetwork, BoxAnsweringOnlyOnTheSerialLineStaysOnIt) {
  BoxNetwork net;
  SimProcess sim;
  SimConnection pc;
  ConnectTo(net, sim, pc, "KV41", {"--serial-only"});
  EXPECT_EQ(pc.host.statusText, QStringLiteral("Box attached and ready"));
  EXPECT_TRUE(pc.link.udp_mode);
  EXPECT_EQ(pc.link.device, 0) << "the serial line answered the fifth send";
  pc.connection.Disconnect();
}

TEST_F(ConnectNetwork, HttpModelFindsTheBoxReachable) {
  BoxNetwork net;
  SimProcess sim;
  SimConnection pc;
  ConnectTo(net, sim, pc, "KV43");
  EXPECT_EQ(pc.host.statusText, QStringLiteral("Box is in networked HTTP mode"));
  EXPECT_TRUE(pc.link.udp_mode);
  pc.connection.Disconnect();
}

TEST_F(ConnectNetwork, DeviceOfAnotherMakerIsWarnedAbout) {
  BoxNetwork net(QStringLiteral("00:11:22:33:44:55"));
  SimProcess sim;
  SimConnection pc;
  ConnectTo(net, sim, pc, "KV41");
  ASSERT_EQ(pc.host.messages.size(), 1u);
  EXPECT_EQ(pc.host.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(pc.host.messages[0].text,
            QStringLiteral("There is something alive with the ip 10.213.0.2\r\nin your "
                           "network which is not a Kelvabox.\r\nKelvaUP may not work properly."));
  pc.connection.Disconnect();
}

// The box's kernel answers the echoes: switched off in its namespace, the box's network is
// late to come up, or never does. Each runs in a thread of its own that joins the box's
// namespace, as /proc/sys/net and /proc/thread-self/net show the calling thread's.
bool InBoxNamespace(const BoxNetwork &net, const std::function<bool()> &work) {
  bool done = false;
  std::thread([&] {
    done = JoinNetworkNamespace(NetworkNamespacePath(net.boxNamespace()).constData()) && work();
  }).join();
  return done;
}

bool SetEchoesAnswered(bool answered) {
  QFile file(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
  return file.open(QIODevice::WriteOnly) && file.write(answered ? "0\n" : "1\n") == 2;
}

// Echo requests that reached the box, answered or not; -1 when unreadable.
int EchoesReceived() {
  QFile file(QStringLiteral("/proc/thread-self/net/snmp"));
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].startsWith("IcmpMsg:"))
      continue;
    const QList<QByteArray> names = lines[i].simplified().split(' ');
    const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
    const qsizetype at = names.indexOf("InType8");
    return at > 0 && at < values.size() ? values[at].toInt() : 0;
  }
  return 0; // no echo request yet
}

int EchoesReceived(const BoxNetwork &net) {
  int count = -1;
  InBoxNamespace(net, [&] { return (count = EchoesReceived()) >= 0; });
  return count;
}

struct EchoCase {
  const char *name;
  const char *model;
  bool late; // the box answers from its second echo on; else never
  const char *status;
  bool overUdp;
  int echoes; // the echoes a box that never answers gets
};

void PrintTo(const EchoCase &c, std::ostream *os) {
  *os << c.name;
}

class EchoWait : public ConnectNetwork, public ::testing::WithParamInterface<EchoCase> {};

// The echoes after the attach, and those of the HTTP hand-over, when the box answers late or not
// at all: each unanswered echo counts, the wait ends on the first answer or after its count, and
// only the hand-over's outcome depends on it.
TEST_P(EchoWait, EndsOnTheFirstAnswerOrAfterItsCount) {
  const EchoCase &c = GetParam();
  BoxNetwork net;
  SimProcess sim;
  SimConnection pc;
  ASSERT_NO_FATAL_FAILURE(StartBox(net, sim, pc, c.model));
  ASSERT_TRUE(InBoxNamespace(net, [] { return SetEchoesAnswered(false); }));
  ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {BoxNetwork::pcAddress()}));
  const int before = EchoesReceived(net); // the address probe's
  ASSERT_GE(before, 1);

  // The late box's network comes up once the first echo of the wait reached it.
  std::atomic<bool> ended = false;
  std::thread cameUp;
  if (c.late)
    cameUp = std::thread([&] {
      InBoxNamespace(net, [&] {
        QElapsedTimer waited;
        waited.start();
        while (!ended && EchoesReceived() <= before && waited.elapsed() < 60000)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return SetEchoesAnswered(true);
      });
    });
  const bool ready = pc.RunUntilReady();
  ended = true;
  if (cameUp.joinable())
    cameUp.join();

  ASSERT_TRUE(ready) << "status: " << pc.host.statusText.toStdString();
  EXPECT_EQ(pc.host.statusText, QString::fromLatin1(c.status));
  EXPECT_EQ(pc.link.udp_mode, c.overUdp);
  const int echoes = EchoesReceived(net) - before;
  if (c.late) {
    EXPECT_GE(echoes, 2) << "the first went unanswered";
    EXPECT_LT(echoes, c.echoes) << "the wait ended on the answer";
  } else {
    EXPECT_EQ(echoes, c.echoes) << "each unanswered echo counts once";
  }
  EXPECT_EQ(pc.host.logged(QStringLiteral("Unable to ping the box, using serial mode"), 0),
            !c.overUdp);
  pc.connection.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    LateOrNever, EchoWait,
    ::testing::Values(EchoCase{"HttpLate", "KV43", true, "Box is in networked HTTP mode", true, 15},
                      EchoCase{"HttpNever", "KV43", false, "Box is in serial HTTP mode", false, 15},
                      // The attach's outcome does not depend on the echo: the box answers over UDP.
                      EchoCase{"AttachLate", "KV41", true, "Box attached and ready", true, 5},
                      EchoCase{"AttachNever", "KV41", false, "Box attached and ready", true, 5}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
