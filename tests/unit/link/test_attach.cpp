// The attach sequence started by the loader's Discover, with a scripted box on the serial line:
// how it ends when the box refuses, stays silent or the UDP port cannot be bound, and what the
// network settings turn into.
#include "tests/unit/link/LinkTest.h"

#include "core/BoxConstants.h"
#include "core/Timeouts.h"
#include "link/attach.h"
#include "net/UdpSockUtil.h"
#include "tests/support/OwnBoxPort.h"
#include "tests/support/TestApplication.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaup::core;
using namespace kelvaup::net;
using namespace kelvaup::link;

namespace {

// A Discover as the loader sends it: baud 115,200, the maker's MAC, the box's address.
QByteArray BoxDiscover(const QByteArray &ip = QByteArray::fromHex("0a00000f")) {
  return BoxPacket(OpDiscover, 0x01, QByteArray::fromHex("c200024b56000001") + ip);
}

bool IsAttach(const QByteArray &p) {
  return p.size() > 4 && p[4] == OpAttach;
}

// Answers Attach with attachResult and SendNop with the alive value (or not at all).
struct ScriptedLoader {
  int32_t attachResult = 0;
  bool answersNop = true;
  QByteArray operator()(const QByteArray &request) const {
    if (IsAttach(request))
      return BoxAck(static_cast<uint8_t>(request[5]), attachResult);
    if (request[4] == OpSendNop && answersNop)
      return BoxAck(static_cast<uint8_t>(request[5]), static_cast<int32_t>(kAliveValue));
    return {};
  }
};

class Attach : public LinkTest {
protected:
  static void SetUpTestSuite() { NeedApplication(); }
  // The Discover arrives and the attach it starts runs to its end.
  void Discover(const QByteArray &packet = BoxDiscover()) {
    Feed(packet);
    host.doEvents();
  }
  int AttachesSent() const {
    return static_cast<int>(std::count_if(Sent().begin(), Sent().end(), IsAttach));
  }
  // A log line at or below level holds text (the level-0 lines carry a time stamp).
  bool LoggedWith(const QString &text, int level) const {
    return !host.lines(level).filter(text).isEmpty();
  }
  SessionState LastState() const { return host.sessionStates.back().first; }
  SessionFailure LastFailure() const { return host.sessionStates.back().second; }
};

} // namespace

TEST_F(Attach, AcceptedAttachAndAliveBoxMakeTheLinkReady) {
  box = ScriptedLoader{};
  Discover();
  EXPECT_EQ(ctx.link_state, 1);
  EXPECT_FALSE(ctx.udp_mode) << "without the network the link stays serial";
  EXPECT_EQ(LastState(), SessionState::ReadyPacket);
}

TEST_F(Attach, RefusalIsLoggedWithTheResultAndAfterAFewTheUserIsToldOnce) {
  box = ScriptedLoader{.attachResult = 5};
  Discover();
  EXPECT_EQ(LastState(), SessionState::Failed);
  EXPECT_EQ(LastFailure(), SessionFailure::AttachRefused);
  EXPECT_TRUE(LoggedWith(QStringLiteral("The box refused the attach (result 5)."), 0));
  EXPECT_EQ(host.statusText, QStringLiteral("The box refused the attach (result 5)."));
  EXPECT_TRUE(host.messages.empty()) << "the loader's next Discover tries again first";

  for (int i = 0; i < kMaxAttachRefusals + 3; ++i)
    Discover();
  EXPECT_EQ(AttachesSent(), kMaxAttachRefusals) << "re-attaches stop after the bound";
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("switch the box off and on")));
  EXPECT_EQ(ctx.link_state, 0);
}

TEST_F(Attach, BoxSilentToBothAliveChecksLeavesItNotAttached) {
  box = ScriptedLoader{.answersNop = false};
  Discover();
  const auto nops = std::count_if(Sent().begin(), Sent().end(),
                                  [](const QByteArray &p) { return p[4] == OpSendNop; });
  EXPECT_EQ(nops, 2 * kMaxSends) << "two checks, each resent until it gives up";
  EXPECT_EQ(ctx.link_state, 0);
  EXPECT_EQ(LastFailure(), SessionFailure::AttachNoAnswer);
  EXPECT_TRUE(LoggedWith(QStringLiteral("Ping result: NOT OK!!!"), 0));
}

TEST_F(Attach, BoxAddressSettingFillsTheAttach) {
  struct Case {
    const char *boxAddress;
    const char *attachField; // the box IP the Attach carries, hex
  };
  const Case cases[] = {
      {"10.0.0.15", "0a00000f"},
      {"127.000.000.010", "7f00000a"}, // zero-padded parts are decimal: 10, not octal 8
  };
  host.useNet = true;
  host.pcIp = QStringLiteral("127.0.0.1");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.boxAddress);
    NextCase();
    ctx.link_state = 0;
    host.boxIp = QString::fromLatin1(c.boxAddress);
    box = ScriptedLoader{.attachResult = 1}; // refused: nothing after the Attach itself
    Discover();
    ASSERT_EQ(AttachesSent(), 1);
    EXPECT_EQ(Sent().front().mid(kAttachBoxIpAt, kIpSize).toHex(), QByteArray(c.attachField));
  }
}

TEST_F(Attach, FirstOctetZeroKeepsTheLinkSerial) {
  host.useNet = true;
  host.pcIp = QStringLiteral("127.0.0.1");
  host.boxIp = QStringLiteral("0.1.2.3");
  box = ScriptedLoader{};
  Discover();
  EXPECT_EQ(LastState(), SessionState::ReadyPacket);
  EXPECT_FALSE(ctx.udp_mode);
  EXPECT_EQ(ctx.device, kDeviceSerial);
}

// The UDP port held elsewhere: the attach is abandoned, and the loader's next Discover starts it
// over on the serial line with the network configured again, not over UDP.
TEST_F(Attach, BindFailureAbandonsTheAttachAndTheRetryStartsOver) {
  if (const auto why = BoxPortUnavailable())
    GTEST_SKIP() << *why;
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kBoxLinkPort);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr *>(&any), sizeof any), 0);
  TUdpSockUtil sock;
  std::vector<int> errors;
  sock.OnError = [&](int code) { errors.push_back(code); };
  host.udp = &sock;
  host.useNet = true;
  host.pcIp = QStringLiteral("127.0.0.1");
  host.boxIp = QStringLiteral("127.0.0.1");
  box = ScriptedLoader{};
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Discover();
    EXPECT_EQ(AttachesSent(), attempt) << "each Attach goes out on the serial line";
    EXPECT_EQ(LastFailure(), SessionFailure::UdpBind);
    EXPECT_FALSE(ctx.udp_mode);
    EXPECT_EQ(ctx.device, kDeviceSerial);
    EXPECT_EQ(ctx.net_configured, 0);
  }
  EXPECT_FALSE(LoggedWith(QStringLiteral("retry"), 1)) << "no Attach over UDP";
  EXPECT_EQ(host.lines(1).filter(QStringLiteral("bind failed!")).size(), 2);
  EXPECT_FALSE(errors.empty());
  ::close(holder);
}
