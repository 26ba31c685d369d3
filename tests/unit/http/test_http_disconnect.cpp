// Disconnect during any wait of either HTTP upload: the job ends as aborted by the user, says
// so once, and leaves the serial port closed as Disconnect left it.

#include "tests/unit/http/HttpFixture.h"
#include "tests/unit/http/ScriptedBox.h"

#include "http/SerialHttpFlash.h"
#include "http/TcpClient.h"
#include "http/TcpHttpFlash.h"
#include "platform/ComPort.h"

#include <memory>

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::http;

namespace {

using Phase = ScriptedBox::Phase;

enum class Upload { Tcp, Serial };

struct Case {
  const char *name;
  Upload upload;
  // The moment of the Disconnect, read from the job's status or the box's phase.
  std::optional<Phase> phase; // empty: while the checksum is computed
  bool afterDummyRequest = false;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

class HttpDisconnect : public HttpTest, public ::testing::WithParamInterface<Case> {
protected:
  void SetUp() override {
    HttpTest::SetUp();
    line = std::make_unique<PtyBox>();
    port.setPort(line->Path());
    ASSERT_TRUE(port.open());
    if (GetParam().upload == Upload::Tcp)
      tcpBox = std::make_unique<TcpBox>();
  }

  ScriptedBox &Box() { return tcpBox ? static_cast<ScriptedBox &>(*tcpBox) : *line; }

  bool Now() {
    const Case &c = GetParam();
    if (!c.phase)
      return host.statusText == "Calculating checksum...";
    if (c.afterDummyRequest)
      return line->received.startsWith("PUT /FAKE");
    return Box().phase == *c.phase;
  }

  std::unique_ptr<PtyBox> line; // the serial line; the box itself for the serial upload
  std::unique_ptr<TcpBox> tcpBox;
  TComPort port;
  TcpClient client;
};

TEST_P(HttpDisconnect, AbortsAndLeavesThePortClosed) {
  const bool tcp = GetParam().upload == Upload::Tcp;
  host.onDoEvents = [&] {
    Box().Step();
    if (host.isConnected && Now()) {
      // What Disconnect does to the job's world.
      host.isConnected = false;
      client.SetActive(false);
      port.close();
    }
  };
  // Large enough over TCP for the upload to span several pumps.
  ChooseImage(Pattern(tcp ? 200000 : 5000));

  const JobResult result =
      tcp ? TcpHttpFlash(job, port, client, tcpBox->Port()) : SerialHttpFlash(job, port);

  EXPECT_EQ(result.status, JobStatus::Failed);
  EXPECT_EQ(result.failure, "Aborted by User, Exiting");
  EXPECT_EQ(Messages(), QStringList{"Aborted by User, Exiting"});
  EXPECT_FALSE(port.isOpen());
  if (tcp) {
    EXPECT_EQ(host.enableButtonsCalls.back(), true);
  } else {
    EXPECT_EQ(host.flashEnabledCalls, std::vector<bool>{false}); // Disconnect set the commands
    EXPECT_EQ(port.events(), kAllComEvents);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWait, HttpDisconnect,
                         ::testing::Values(Case{"TcpChecksum", Upload::Tcp, std::nullopt},
                                           Case{"TcpResponseHead", Upload::Tcp, Phase::Head},
                                           Case{"TcpUpload", Upload::Tcp, Phase::Body},
                                           Case{"TcpReport", Upload::Tcp, Phase::Report},
                                           Case{"SerialChecksum", Upload::Serial, std::nullopt},
                                           Case{"SerialDummyRequest", Upload::Serial,
                                                Phase::Request, true},
                                           Case{"SerialResponseHead", Upload::Serial, Phase::Head},
                                           Case{"SerialUpload", Upload::Serial, Phase::Body},
                                           Case{"SerialReport", Upload::Serial, Phase::Report}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
