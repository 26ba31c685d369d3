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

#include <QJsonObject>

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
    ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {BoxNetwork::pcAddress()}));
    ASSERT_TRUE(pc.RunUntilReady()) << "status: " << pc.host.statusText.toStdString();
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

} // namespace
