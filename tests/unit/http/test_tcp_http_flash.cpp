// The upload over TCP against a second-stage loader played by the test on loopback.

#include "tests/unit/http/HttpFixture.h"
#include "tests/unit/http/ScriptedBox.h"

#include "http/TcpClient.h"
#include "http/TcpHttpFlash.h"
#include "platform/ComPort.h"

#include <QElapsedTimer>

#include <memory>

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::http;

namespace {

// Pairs a box on loopback with a serial port that the job closes for the upload. As the job pumps
// messages the box takes its turn, so both ends share one thread.
class TcpHttpFlashTest : public HttpTest {
protected:
  void SetUp() override {
    HttpTest::SetUp();
    // The serial line the job closes and opens again.
    port.setPort(line.Path());
    NewBox();
  }

  // A fresh box and a fresh start for the next case of a table.
  TcpBox &NewBox(int backlog = 4) {
    // Each box listens on a port of its own, which Run asks for when it is called.
    box = std::make_unique<TcpBox>(backlog);
    host.onDoEvents = [this] { box->Step(); };
    host.isConnected = true;
    host.log.clear();
    host.messages.clear();
    host.enableButtonsCalls.clear();
    // Drops what the last case left of its connection, so that the next run connects to the new
    // box.
    client.SetActive(false);
    // A finished job has opened the port again, but Disconnect leaves it closed.
    if (!port.isOpen()) {
      EXPECT_TRUE(port.open());
    }
    return *box;
  }

  JobResult Run() { return TcpHttpFlash(job, port, client, box->Port()); }

  // What Disconnect does to the job's world.
  void Disconnect() {
    host.isConnected = false;
    client.SetActive(false);
    port.close();
  }

  // Gives the port something to open; it is never stepped, as the dialogue runs over TCP. Declared
  // before port, it outlives it.
  PtyBox line;
  TComPort port;
  TcpClient client;
  std::unique_ptr<TcpBox> box;
};

TEST_F(TcpHttpFlashTest, SendsExactlyTheRequestAndTheImageThenFollowsTheReport) {
  // The empty image covers a body of length 0: the box goes on to its report without waiting for a
  // byte.
  for (const QByteArray &image : {Pattern(40000), QByteArray()}) {
    TcpBox &box = NewBox();
    host.logDetail = 1;
    // Remains -1 if no pump happens while the upload status is shown.
    int levelDuringUpload = -1;
    // Replaces the callback that NewBox installed, so it has to step the box itself. It notes the
    // level before the box acts.
    host.onDoEvents = [&] {
      if (host.statusText == "Uploading file to box...")
        levelDuringUpload = host.logDetail;
      box.Step();
    };
    // The last piece holds two lines, so one read can bring the job more than one line to
    // evaluate. 00009c40 is 40000.
    box.script.report = {"*** 001 erasing flash\n", "--- 009 progress: 00000400 / 00009c40\n",
                         "+++ verify ok\n*** 999 flash update successful\n"};
    ChooseImage(image);

    const JobResult result = Run();

    EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
    EXPECT_EQ(box.received, RequestHead(image.size(), Bzip2Crc(image)) + image);
    EXPECT_EQ(Messages(), QStringList{"Box was flashed successfully"});
    EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
    // The log level is lowered to 0 while blocks are sent and is back at 1 afterwards. With an
    // empty image there is no pump during the upload, so the marker stays.
    EXPECT_EQ(levelDuringUpload, image.isEmpty() ? -1 : 0);
    EXPECT_EQ(host.logDetail, 1);
    EXPECT_TRUE(host.logged("Connecting...", 1));
    EXPECT_TRUE(host.logged("Action: *** 001 erasing flash", 1));
    EXPECT_EQ(host.progressMaxValue, 0x9c40); // the box's total replaced the model's maximum
    EXPECT_TRUE(port.isOpen());
  }
}

TEST_F(TcpHttpFlashTest, FailuresEndTheJobWithOneDialog) {
  using Phase = ScriptedBox::Phase;
  const QByteArray refused = "HTTP/1.1 500 Internal Server Error\r\n\r\n";
  // Message texts tell apart how much of the report arrived: with whole lines it is the last of
  // them, with an unfinished piece alone it is "unknown", and with nothing at all the parentheses
  // are empty.
  const struct {
    const char *name;
    QList<QByteArray> head;
    QList<QByteArray> report;
    // The close happens on entering the phase. With Body it follows the last head piece in the
    // same Step, so a script with half a head breaks off there and one with a full head breaks off
    // under the upload.
    Phase closeAt;
    // Mostly small; the 4 MiB of the case closed during the upload keep the job sending when the
    // connection goes.
    qsizetype imageSize;
    QString failure; // a prefix where the text goes on
    // True compares the full text, false just its beginning, for texts that are cut short or carry
    // the system's own wording.
    bool whole;
  } cases[] = {
      {"status 500",
       {refused},
       {},
       Phase::Done,
       100,
       "Got wrong response from box: " + QString::fromLatin1(refused),
       true},
      {"closed before the head ended",
       {"HTTP/1.1 200 OK\r\n"},
       {},
       Phase::Body,
       100,
       "Got wrong response from box: HTTP/1.1 200 OK\r\n",
       true},
      {"endless head",
       {QByteArray(70000, 'h')},
       {},
       Phase::Done,
       100,
       "Got wrong response from box: hhhh",
       false},
      {"closed during the upload",
       ScriptedBox::Script().head,
       {},
       Phase::Body,
       4 << 20,
       "ERROR [",
       false},
      {"error line",
       ScriptedBox::Script().head,
       {"*** 001 erasing\n", "!!! flash write error\n"},
       Phase::Done,
       100,
       "Flashing failed (!!! flash write error), box will be unusable now!!",
       true},
      {"report ends early",
       ScriptedBox::Script().head,
       {"*** 001 erasing\n", "+++ written\n", "*** 99"},
       Phase::Done,
       100,
       "Flashing failed (+++ written), box will be unusable now!!",
       true},
      {"no line of the report",
       ScriptedBox::Script().head,
       {"*** 99"},
       Phase::Done,
       100,
       "Flashing failed (unknown), box will be unusable now!!",
       true},
      {"closed before the report",
       ScriptedBox::Script().head,
       {},
       Phase::Report,
       100,
       "Flashing failed (), box will be unusable now!!",
       true},
      {"endless line",
       ScriptedBox::Script().head,
       {"--- 009 progress: " + QByteArray(5000, '0')},
       Phase::Done,
       100,
       "Flashing failed (--- 009 progress: 000",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TcpBox &box = NewBox();
    box.script.head = c.head;
    box.script.report = c.report;
    box.script.closeAt = c.closeAt;
    ChooseImage(Pattern(c.imageSize));

    const JobResult result = Run();

    EXPECT_EQ(result.status, JobStatus::Failed);
    // Exactly one dialog, unlike the serial job, which repeats its text in the clean-up. An
    // ASSERT, since the next line reads the first message.
    ASSERT_EQ(host.messages.size(), 1u);
    const QString shown = host.messages[0].text;
    EXPECT_TRUE(c.whole ? shown == c.failure : shown.startsWith(c.failure)) << shown.toStdString();
    // Even 70000 bytes of head must not end up in a dialog.
    EXPECT_LT(shown.size(), 400);
    EXPECT_EQ(host.statusText, shown);
    EXPECT_EQ(result.failure, shown);
    // A failed job empties the bar, however far it had come.
    EXPECT_EQ(host.progressPosition, 0);
    EXPECT_EQ(host.enableButtonsCalls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(port.isOpen());
  }
}

// A box that stops reading in the middle of the body: the stack soon takes nothing more, and
// the upload ends once it took nothing for the send time-out, or at once on Disconnect.
TEST_F(TcpHttpFlashTest, BoxThatStopsReadingEndsTheUploadAfterTheSendTimeOut) {
  const struct {
    const char *name;
    bool disconnect; // the user presses Disconnect while the box reads nothing
    const char *failure;
  } cases[] = {
      {"time-out", false, "ERROR [timeout sending data], upload aborted!"},
      {"Disconnect", true, "Aborted by User, Exiting"},
  };
  const QByteArray image = Pattern(12 << 20); // more than the stack holds unread
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TcpBox &box = NewBox();
    box.script.readBodyUpTo = 64 * 1024;
    client.SendTimeOut = 1;
    host.onDoEvents = [&] {
      box.Step();
      if (c.disconnect && box.stoppedReading && host.isConnected)
        Disconnect();
    };
    ChooseImage(image);
    QElapsedTimer clock;
    clock.start();

    const JobResult result = Run();

    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(Messages(), QStringList{c.failure});
    ASSERT_TRUE(box.stoppedReading);
    const qsizetype bodyRead = box.received.size() - RequestHead(image.size(), 0).size();
    EXPECT_LT(bodyRead, image.size() / 2) << "the upload ended in its middle";
    if (!c.disconnect) {
      EXPECT_GE(clock.elapsed(), 1000) << "ended before the stack took nothing for a second";
      EXPECT_EQ(host.statusText, c.failure);
      EXPECT_TRUE(host.lines(0).last().endsWith(QLatin1Char(' ') + c.failure));
      EXPECT_EQ(host.progressPosition, 0);
    }
    EXPECT_EQ(host.enableButtonsCalls.back(), true);
    EXPECT_EQ(port.isOpen(), !c.disconnect) << "Disconnect leaves the port closed";
  }
}

TEST_F(TcpHttpFlashTest, ConnectionThatDoesNotComeUpEndsWithTheClientsTextOrByDisconnect) {
  // The temporary box is destroyed before the lambda returns. Its port was free a moment ago and
  // has no listener now, so a connection to it is refused.
  const uint16_t closedPort = [] { return TcpBox().Port(); }();
  ChooseImage(Pattern(100));
  const JobResult refused = TcpHttpFlash(job, port, client, closedPort);
  EXPECT_EQ(refused.failure, "Flashing failed (Connection refused), box will be unusable now!!");

  // A full backlog that nobody takes from: the connection request is dropped, the attempt hangs.
  ASSERT_TRUE(NewBox(0).FillBacklog());
  // The callback from NewBox would step the box, which would accept the filler and make room for
  // the client.
  host.onDoEvents = nullptr;
  client.TimeOut = 1;
  ChooseImage(Pattern(100));
  const JobResult timedOut = Run();
  EXPECT_EQ(timedOut.failure, "Flashing failed (Connection timed out), box will be unusable now!!");

  ASSERT_TRUE(NewBox(0).FillBacklog());
  // Long enough that the disconnect, and not the time-out, ends this attempt.
  client.TimeOut = 30;
  host.onDoEvents = [&] {
    // Waits until "Connecting..." is the latest entry, so the disconnect hits the connection
    // attempt and not the checksum before it. The log can still be empty at the first pumps.
    if (!host.log.empty() && host.log.back().text == "Connecting...")
      Disconnect();
  };
  ChooseImage(Pattern(100));
  EXPECT_EQ(Run().failure, "Aborted by User, Exiting");
  // One message, because NewBox cleared the one from the time-out.
  EXPECT_EQ(Messages(), QStringList{"Aborted by User, Exiting"});
}

TEST_F(TcpHttpFlashTest, AddressTheClientCannotUseIsASocketError) {
  // The client rejects this text as an address, so the job fails without reaching the box that
  // listens.
  host.pcIp = QStringLiteral("not an address");
  ChooseImage(Pattern(100));
  const JobResult result = Run();
  const QString socketText = "Invalid IPv4 address: 'not an address'";
  const QString failed = "Flashing failed (" + socketText + "), box will be unusable now!!";
  EXPECT_EQ(result.failure, failed);
  EXPECT_EQ(host.statusText, socketText); // the label shows the socket's own text
  EXPECT_EQ(Messages(), QStringList{failed});
  // The log gets the full sentence, as the dialog does; the space before it ends what stands in
  // front.
  EXPECT_TRUE(host.lines(0).last().endsWith(" " + failed));
}

// A box that resets the connection right after its success line has still flashed: what it
// sent before the reset is read before the connection counts as gone.
TEST_F(TcpHttpFlashTest, SuccessLineThatArrivesWithAResetIsStillSuccess) {
  TcpBox &box = NewBox();
  // The default report is a single line, so the Step that writes it also enters Done and closes
  // with a reset. The job gets no pump in between.
  box.script.resetAfterReport = true;
  ChooseImage(Pattern(3000));

  const JobResult result = Run();

  EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
  EXPECT_EQ(Messages(), QStringList{"Box was flashed successfully"});
}

} // namespace
