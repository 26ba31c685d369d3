// The HTTP uploads end to end: a simulated box switched on, taken through the boot console
// into HTTP mode, and flashed over the serial line or over TCP; what the box stored is
// compared with the image.
#include "core/JobContext.h"
#include "tests/integration/session/SimConnection.h"
#include "tests/support/FreshState.h"
#include "tests/support/NetworkedBox.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestBox.h"
#include "tests/support/TestFiles.h"

#include "core/ImageSource.h"
#include "core/ModelProfile.h"
#include "http/SerialHttpFlash.h"
#include "http/TcpClient.h"
#include "http/TcpHttpFlash.h"
#include "i18n/Messages.h"
#include "i18n/mylocales.h"
#include "link/kvtest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace kelvaup::core;
using namespace kelvaup::http;
using kelvaup::i18n::Msg;
using kelvaup::i18n::Text;

void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

QJsonObject LastUpload(const SimProcess &sim) {
  return sim.state()["http"].toObject()["last"].toObject();
}

class HttpSim : public FreshStateTest {
protected:
  // Switches the box on and connects until it is ready in HTTP mode.
  void Ready(SimProcess &sim, SimConnection &pc, const QString &model,
             const QStringList &options = {}) {
    ASSERT_TRUE(sim.start(QStringList{"--model", model, "--banner-every", "0.2"} + options))
        << sim.error();
    ConnectReady(sim, pc);
  }
  void ConnectReady(SimProcess &sim, SimConnection &pc) {
    ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {pc.host.pcIp}));
    ASSERT_TRUE(pc.RunUntilReady()) << "status: " << pc.host.statusText.toStdString();
  }

  // An image of its own for each run, chosen in the open dialog.
  QByteArray ChooseImage(qsizetype size) {
    QByteArray image(size, 0);
    for (qsizetype i = 0; i < size; ++i)
      image[i] = char((i * 31 + images) ^ (i >> 9));
    const QString path = dir.filePath(QStringLiteral("image%1.img").arg(images++));
    EXPECT_TRUE(WriteWholeFile(path, image));
    chosen = path;
    return image;
  }

  QTemporaryDir dir;
  int images = 0;
  QString chosen; // the last image the open dialog chose
};

TEST_F(HttpSim, EveryHttpModelIsFlashedOverTheSerialLine) {
  for (const char *model : {"KV12", "KV14", "KV43", "KV51", "KV52", "KV53", "KV54", "KV55"}) {
    SCOPED_TRACE(model);
    SimProcess sim;
    SimConnection pc;
    pc.host.boxIp = QStringLiteral("10.0.0.15"); // goes into the loader's config block only
    Ready(sim, pc, QString::fromLatin1(model));
    ASSERT_EQ(pc.host.statusText, QStringLiteral("Box is in serial HTTP mode"));
    const QByteArray image = ChooseImage(30000);

    const JobResult result = SerialHttpFlash(JobOn(pc.host, pc.link, pc.box, chosen), pc.port);

    EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
    EXPECT_EQ(pc.host.statusText, QStringLiteral("OK, flash-copy succeeded"));
    EXPECT_EQ(sim.flash(), image);
    EXPECT_EQ(LastUpload(sim)["transport"].toString(), QStringLiteral("serial"));
    EXPECT_EQ(sim.state()["http"].toObject()["fake_requests"].toInt(), 1);
    EXPECT_TRUE(pc.port.isOpen());
    pc.connection.Disconnect();
  }
}

TEST_F(HttpSim, BoxFaultsEndTheUploadOverTcpAndOverTheSerialLine) {
  const QString refused = "Got wrong response from box: HTTP/1.1 500 Internal Server Error\r\n"
                          "Content-Type: text/plain\r\n\r\n";
  const struct {
    const char *fault;
    bool tcp;
    QString failure; // a prefix
  } cases[] = {
      {nullptr, true, {}},
      {"--http-status=500", true, refused},
      {"--http-error-line", true, "Flashing failed (!!! flash write error at 0x"},
      {"--http-early-close", true, "Flashing failed (--- 009 progress: "},
      {"--http-status=500", false, refused},
      {"--http-error-line", false, "Flashing failed (!!! flash write error at 0x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.fault ? c.fault : "no fault") +
                 (c.tcp ? " over TCP" : " over serial"));
    SimProcess sim;
    SimConnection pc;
    pc.host.pcIp = pc.host.boxIp = kLoopback;
    QStringList options;
    if (c.fault)
      options = QString::fromLatin1(c.fault).split('=');
    Ready(sim, pc, QStringLiteral("KV43"), options);
    const QByteArray image = ChooseImage(50000);

    TcpClient client;
    const JobResult result =
        c.tcp
            ? TcpHttpFlash(JobOn(pc.host, pc.link, pc.box, chosen), pc.port, client, sim.httpPort())
            : SerialHttpFlash(JobOn(pc.host, pc.link, pc.box, chosen), pc.port);

    if (c.failure.isEmpty()) {
      EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
      EXPECT_EQ(sim.flash(), image);
      EXPECT_EQ(LastUpload(sim)["transport"].toString(), QStringLiteral("tcp"));
    } else {
      EXPECT_EQ(result.status, JobStatus::Failed);
      EXPECT_TRUE(result.failure.startsWith(c.failure)) << result.failure.toStdString();
      EXPECT_TRUE(sim.flash().isEmpty()) << "nothing reached the flash";
      // Over the serial line the clean-up repeats the failure in a second dialog.
      EXPECT_EQ(pc.host.messages.size(), c.tcp ? 1u : 2u);
    }
    EXPECT_TRUE(pc.port.isOpen());
    pc.connection.Disconnect();
  }
}

// The addresses as a user may type them, zero-padded: read as decimal, the upload reaches the box
// (the system's strict reader would refuse "010", its loose one read it as octal 8).
TEST_F(HttpSim, NetworkedBoxIsFlashedOnItsPort80) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to put the simulated box in a network namespace";
  BoxNetwork net;
  SimProcess sim;
  std::string why;
  ASSERT_TRUE(StartNetworkedBox(net, sim, {"--model", "KV51", "--banner-every", "0.2"}, why))
      << why;
  SimConnection pc;
  pc.host.useNet = true;
  pc.host.pcIp = QStringLiteral("010.213.000.001");
  pc.host.boxIp = QStringLiteral("010.213.000.002");
  ASSERT_EQ(BoxNetwork::boxAddress(), QStringLiteral("10.213.0.2"));
  ConnectReady(sim, pc);
  ASSERT_EQ(pc.host.statusText, QStringLiteral("Box is in networked HTTP mode"));
  ASSERT_TRUE(pc.link.udp_mode);
  const QByteArray image = ChooseImage(300000);

  TcpClient client;
  const JobResult result = TcpHttpFlash(JobOn(pc.host, pc.link, pc.box, chosen), pc.port, client);

  EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
  EXPECT_EQ(sim.flash(), image);
  EXPECT_EQ(LastUpload(sim)["transport"].toString(), QStringLiteral("tcp"));
  pc.connection.Disconnect();
}

// A build writes the next image over the file after the first MiB went out over TCP: the
// connection ends without the last piece, so the box never takes the mix for a whole body.
TEST_F(HttpSim, AnImageRewrittenDuringTheTcpUploadNeverReachesTheBoxWhole) {
  SimProcess sim;
  SimConnection pc;
  pc.host.pcIp = pc.host.boxIp = kLoopback;
  Ready(sim, pc, QStringLiteral("KV43"));
  const QByteArray flashBefore = sim.flash();
  const QByteArray image = ChooseImage(4 * 1024 * 1024);
  const QString path = chosen;
  bool rewritten = false;
  pc.host.onDoEvents = [&] {
    if (rewritten || pc.host.progressMaxValue != image.size() ||
        pc.host.progressPosition < 1024 * 1024)
      return;
    QFile inPlace(path);
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    inPlace.seek(image.size() - 1);
    inPlace.write("\x5a");
    rewritten = true;
  };

  TcpClient client;
  const JobResult result =
      TcpHttpFlash(JobOn(pc.host, pc.link, pc.box, chosen), pc.port, client, sim.httpPort());

  ASSERT_TRUE(rewritten);
  EXPECT_EQ(result.status, JobStatus::Failed);
  EXPECT_EQ(result.failure, QStringLiteral("the image file changed while it was being sent; "
                                           "nothing was written to the flash"));
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(sim.waitForState([](const QJsonObject &state) {
    return state["errors"].toArray().contains(
        QStringLiteral("HTTP upload abandoned by the peer on tcp"));
  })) << "the box still waits for the rest of the body";
  const QJsonObject last = LastUpload(sim);
  EXPECT_FALSE(last["written"].toBool());
  EXPECT_EQ(sim.flash(), flashBefore);
  pc.connection.Disconnect();
}

// The file grows by a byte once its last piece went out, at the read that follows it (over TCP
// the connection is then closed, so only this moment shows it): the box has the whole measured
// body, checks it and writes it, and the job says what the box reported.
TEST_F(HttpSim, AFileChangedAfterItsLastPieceWentOutIsFlashedAsTheBoxReports) {
  for (const bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "over TCP" : "over serial");
    SimProcess sim;
    SimConnection pc;
    pc.host.pcIp = pc.host.boxIp = kLoopback;
    Ready(sim, pc, QStringLiteral("KV43"));
    const QByteArray image = ChooseImage(200000);
    const QString path = chosen;
    int grown = 0;
    ImageSource::afterLastBlock = [&] {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::Append));
      file.write("\x5a");
      ++grown;
    };

    TcpClient client;
    const JobContext job = JobOn(pc.host, pc.link, pc.box, chosen);
    const JobResult result =
        tcp ? TcpHttpFlash(job, pc.port, client, sim.httpPort()) : SerialHttpFlash(job, pc.port);
    ImageSource::afterLastBlock = nullptr;

    EXPECT_GE(grown, 1) << "the upload asked for nothing after its last piece";
    EXPECT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
    EXPECT_EQ(pc.host.statusText, QStringLiteral("OK, flash-copy succeeded"));
    EXPECT_EQ(sim.flash(), image);
    EXPECT_EQ(job.facts.holds, BoxHolds::Written);
    EXPECT_EQ(job.facts.bytesSent, image.size()) << "the measured body, for the record";
    for (const auto &shown : pc.host.messages)
      EXPECT_NE(shown.text, Text(Msg::ImageChanged));
    pc.connection.Disconnect();
  }
}

} // namespace

// A job pinned to its image's SHA-256: the checksum pass measures it again before the first
// request, so an image replaced after the checks never goes to the box; the pinned one does.
TEST_F(HttpSim, APinnedImageReplacedAfterItsCheckIsNeverSent) {
  SimProcess sim;
  SimConnection pc;
  Ready(sim, pc, QStringLiteral("KV43"));
  const QByteArray flashBefore = sim.flash();
  const QByteArray image = ChooseImage(40000);
  const QByteArray sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
  QByteArray replacement = image;
  replacement[100] = char(~replacement[100]);
  ASSERT_TRUE(WriteWholeFile(chosen, replacement));

  JobContext replaced = JobOn(pc.host, pc.link, pc.box, chosen);
  replaced.sha256 = sha256;
  const JobResult refused = SerialHttpFlash(replaced, pc.port);
  EXPECT_EQ(refused.status, JobStatus::Failed);
  EXPECT_EQ(refused.failure, Text(Msg::ImageChanged));
  EXPECT_EQ(sim.state()["http"].toObject()["fake_requests"].toInt(), 0) << "a request was sent";
  EXPECT_EQ(sim.flash(), flashBefore);

  ASSERT_TRUE(WriteWholeFile(chosen, image));
  JobContext pinned = JobOn(pc.host, pc.link, pc.box, chosen);
  pinned.sha256 = sha256;
  const JobResult flashed = SerialHttpFlash(pinned, pc.port);
  EXPECT_EQ(flashed.status, JobStatus::Succeeded) << flashed.failure.toStdString();
  EXPECT_EQ(pinned.facts.sha256, QString::fromLatin1(sha256.toHex()));
  EXPECT_EQ(sim.flash(), image);
  pc.connection.Disconnect();
}
