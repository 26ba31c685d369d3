// The upload over the serial line against a second-stage loader played by the test on the
// master side of a pseudo-terminal.

#include "tests/unit/http/HttpFixture.h"
#include "tests/unit/http/ScriptedBox.h"

#include "http/SerialHttpFlash.h"
#include "platform/ComPort.h"
#include "platform/SerialLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <memory>

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::http;

namespace {

using Phase = ScriptedBox::Phase;

// Runs the whole serial job in one thread: the job pumps messages through the host, the host's
// callback steps the box, and the box answers on the pseudo-terminal that the port has open.
class SerialHttpFlashTest : public HttpTest {
protected:
  void SetUp() override {
    HttpTest::SetUp();
    NewBox();
  }

  // A fresh box on a fresh line, the port open as Connect leaves it.
  PtyBox &NewBox() {
    // The port lets go of the old line before the old box, and with it the master side, is
    // destroyed.
    port.close();
    // The new box is built before the old one is deleted, so the two pseudo-terminals exist side
    // by side for a moment and the path differs from the last one.
    box = std::make_unique<PtyBox>();
    port.setPort(box->Path());
    EXPECT_TRUE(port.open());
    // Looks box up at each pump, so it follows a later replacement.
    host.onDoEvents = [this] { box->Step(); };
    host.isConnected = true;
    host.log.clear();
    host.messages.clear();
    // The call lists are compared whole after a run, so what an earlier run recorded has to go.
    host.flashEnabledCalls.clear();
    return *box;
  }

  JobResult Run() { return SerialHttpFlash(job, port); }

  std::unique_ptr<PtyBox> box;
  // Declared after box and therefore destroyed before it, while the master side is still there.
  TComPort port;
};

TEST_F(SerialHttpFlashTest, SendsDummyRequestRequestAndImageThenGivesTheLineBack) {
  const QByteArray image = Pattern(3000);
  // The progress figures are hexadecimal: 00000bb8 is 3000, the size of the image.
  box->script.report = {"*** 001 erasing flash\n", "--- 009 progress: 00000400 / 00000bb8\n",
                        "*** 999 flash update successful\n"};
  // Not expected to change: the job must hand the level back as it found it.
  host.logDetail = 1;
  ChooseImage(image);

  const JobResult result = Run();

  EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
  // The dummy request comes first and gets no answer; the box reacts to PUT /FLASH. Comparing all
  // received bytes also shows that nothing is sent between the head and the image or after it.
  EXPECT_EQ(box->received,
            "PUT /FAKE HTTP/1.1\r\n\n" + RequestHead(image.size(), Bzip2Crc(image)) + image);
  EXPECT_EQ(Messages(), QStringList{"Box was flashed successfully"});
  // The serial job switches the flash commands off and on again and leaves the other buttons
  // alone.
  EXPECT_EQ(host.flashEnabledCalls, (std::vector<bool>{false, true}));
  EXPECT_TRUE(host.enableButtonsCalls.empty());
  EXPECT_EQ(host.logDetail, 1);
  // Gives the entry itself and not just a yes or no, since ownLine is checked below. It compares
  // the end of the text because a time may stand in front.
  const auto logged = [&](const QString &text) {
    return std::find_if(host.log.begin(), host.log.end(),
                        [&](const auto &call) { return call.text.endsWith(text); });
  };
  ASSERT_NE(logged("got OK from box, beginning upload..."), host.log.end());
  const auto uploading = logged(" Uploading file to box...");
  ASSERT_NE(uploading, host.log.end());
  EXPECT_TRUE(uploading->ownLine);

  // The boot console hears the box again.
  EXPECT_EQ(port.events(), kAllComEvents);
  ASSERT_TRUE(port.isOpen());
  // The spy has to exist before the box prints, or the signal could be missed.
  QSignalSpy console(&port, &TComPort::OnRxChar);
  box->Write("entering serial loop...\r");
  const QDeadlineTimer deadline(10000);
  // The signal needs a running event loop. The loop ends with the first signal, and the deadline
  // turns a silent port into a failure instead of a hang.
  while (console.isEmpty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(console.isEmpty());
}

TEST_F(SerialHttpFlashTest, ReportEndsWithSuccessFailureOrTheSerialLoopBanner) {
  const QByteArray refused = "HTTP/1.1 500 Internal Server Error\r\n\r\n";
  // The banner counts when it ends in CR. With a line feed it is an ordinary report line, and the
  // success line after it still decides. Without a whole line before the banner, the message says
  // "unknown". The banner in pieces goes out in two Steps, so the job has to join it across reads.
  const struct {
    const char *name;
    QList<QByteArray> head;
    QList<QByteArray> report;
    JobStatus status;
    QStringList messages;
  } cases[] = {
      // Back in its serial loop without success, the box did not flash: the user is told
      // with the last line it reported.
      {"banner without success",
       ScriptedBox::Script().head,
       {"*** 002 writing flash\n", "entering serial loop...\r"},
       JobStatus::Failed,
       {"Flashing failed (*** 002 writing flash), box will be unusable now!!",
        "Flashing failed (*** 002 writing flash), box will be unusable now!!"}},
      {"banner in pieces",
       ScriptedBox::Script().head,
       {"entering ser", "ial loop...\r"},
       JobStatus::Failed,
       {"Flashing failed (unknown), box will be unusable now!!",
        "Flashing failed (unknown), box will be unusable now!!"}},
      {"banner without its CR does not count",
       ScriptedBox::Script().head,
       {"entering serial loop...\n", "*** 999 done\n"},
       JobStatus::Succeeded,
       {"Box was flashed successfully"}},
      // A failure shows its dialog, and the clean-up repeats the status.
      {"error line",
       ScriptedBox::Script().head,
       {"!!! flash write error\n"},
       JobStatus::Failed,
       {"Flashing failed (!!! flash write error), box will be unusable now!!",
        "Flashing failed (!!! flash write error), box will be unusable now!!"}},
      {"status 500",
       {refused},
       {},
       JobStatus::Failed,
       {"Got wrong response from box: " + QString::fromLatin1(refused),
        "Got wrong response from box: " + QString::fromLatin1(refused)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the member of the same name. The script is filled in before Run, as the box plays it
    // from the first pump on.
    PtyBox &box = NewBox();
    box.script.head = c.head;
    box.script.report = c.report;
    ChooseImage(Pattern(700));

    const JobResult result = Run();

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(host.flashEnabledCalls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(port.isOpen());
  }
}

// A line that goes away (an adapter pulled) under the upload or the report names the port,
// whatever the job was doing.
TEST_F(SerialHttpFlashTest, LineThatGoesAwayUnderTheJobNamesThePort) {
  for (const Phase phase : {Phase::Head, Phase::Report}) {
    NewBox();
    // Called from Enter, in the middle of a pump, and before the box has written anything in that
    // phase. At Head the job loses the line while it waits for the response, at Report with the
    // image already received.
    box->onPhase = [&](Phase now) {
      if (now == phase)
        box->Vanish();
    };
    ChooseImage(Pattern(700));

    const JobResult result = Run();

    EXPECT_EQ(result.status, JobStatus::Failed);
    EXPECT_EQ(result.failure, QStringLiteral("The serial port %1 went away: check the cable, the "
                                             "USB serial adapter and the power of its USB hub, "
                                             "then connect again.")
                                  .arg(port.port()));
    // The text appears twice for the same reason as in the table above: once from the dialog and
    // once from the clean-up.
    EXPECT_EQ(Messages(), QStringList({result.failure, result.failure}));
  }
}

TEST(ReportLineErrors, OneLinePerErrorInTheOrderOfTheTable) {
  RecordingHost host;
  ReportLineErrors(host, 0);
  EXPECT_TRUE(host.log.empty());
  // The flags are given in another order than the lines expected below, so the order can come from
  // the table alone.
  ReportLineErrors(host, ceTxFull | ceFrame | ceIO);
  EXPECT_EQ(host.lines(1),
            QStringList({"COM: The hardware detected a framing error.",
                         "COM: An I/O error occured during communication with the device.",
                         "COM: The output buffer is full."}));
  // Line errors are logged at level 1, with nothing at level 0.
  EXPECT_TRUE(host.lines(0).isEmpty());
}

} // namespace
