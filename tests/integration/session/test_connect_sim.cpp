// From Connect to a ready box for every model, against kelvabox-sim over its pseudo-terminal:
// banner, "kelva", loader upload that passes the box's checks, then attach (packet models) or
// the second-stage hand-over (HTTP models).
#include "tests/integration/session/SimConnection.h"
#include "tests/support/FreshState.h"
#include "tests/support/SimProcess.h"

#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "link/kvtest.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace kelvaup::session;

namespace {

// A key that is absent or holds no object yields an empty object, so lookups in it read false or 0
// and an expectation fails instead of the test crashing.
QJsonObject Section(const QJsonObject &state, const char *name) {
  return state[QLatin1String(name)].toObject();
}

class ConnectSim : public FreshStateTest {};

TEST_F(ConnectSim, EveryModelFromConnectToReady) {
  // simModel goes to the simulator's --model option; detected and status are what the program must
  // make of it. The names can differ: KV21 and KV22 are both detected as KV2x, and ZORAL315 gains
  // a space.
  struct Row {
    const char *simModel;
    const char *detected;
    const char *status;
  };
  const Row rows[] = {
      {"KV11", "KV11", "Box attached and ready"},
      {"KV21", "KV2x", "Box attached and ready"},
      {"KV22", "KV2x", "Box attached and ready"},
      {"ZORAL315", "ZORAL 315", "Box attached and ready"},
      {"KV41", "KV41", "Box attached and ready"},
      {"KV42", "KV42", "Box attached and ready"},
      {"KV12", "KV12", "Box is in serial HTTP mode"},
      {"KV14", "KV14", "Box is in serial HTTP mode"},
      {"KV43", "KV43", "Box is in serial HTTP mode"},
      {"KV51", "KV51", "Box is in serial HTTP mode"},
      {"KV52", "KV52", "Box is in serial HTTP mode"},
      {"KV53", "KV53", "Box is in serial HTTP mode"},
      {"KV54", "KV54", "Box is in serial HTTP mode"},
      {"KV55", "KV55", "Box is in serial HTTP mode"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.simModel);
    // Simulator and connection are new for each row, so no state carries over from the model
    // before. sim is declared first and therefore destroyed last, after the connection that uses
    // its link.
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", row.simModel, "--banner-every", "0.2"})) << sim.error();
    SimConnection pc;
    pc.host.boxIp = QStringLiteral("10.0.0.15");
    ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {}));
    EXPECT_TRUE(pc.host.isConnected);
    // This text must be checked before RunUntilReady, because the status line shows the row's
    // final text once the box is ready.
    EXPECT_EQ(pc.host.statusText,
              QStringLiteral("Connection prepared, now switch on the kelvabox!"));

    // The timeout message carries the last status text, which tells how far the boot dialogue got.
    ASSERT_TRUE(pc.RunUntilReady()) << "status: " << pc.host.statusText.toStdString();
    EXPECT_EQ(pc.host.statusText, QString::fromLatin1(row.status));
    EXPECT_EQ(pc.connection.BoxType, QString::fromLatin1(row.detected));
    EXPECT_EQ(pc.host.panels[0], QStringLiteral("box type: ") + QString::fromLatin1(row.detected));
    // The box type is a line of its own, and the loader upload is told with model and size.
    const auto typeLine =
        std::find_if(pc.host.log.begin(), pc.host.log.end(), [](const auto &call) {
          return call.text.contains(QLatin1String("box type: "));
        });
    // Fatal on purpose: typeLine is dereferenced next, and an end iterator must not be.
    ASSERT_NE(typeLine, pc.host.log.end());
    EXPECT_TRUE(typeLine->ownLine);
    // The log lines are joined so that one search covers them together. For the KV21 row the text
    // looked for is "flash-loader for KV2x uploaded: ", with the detected name and not the
    // simulated one.
    EXPECT_TRUE(pc.host.lines(0)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("flash-loader for %1 uploaded: ")
                                  .arg(QString::fromLatin1(row.detected))));
    EXPECT_EQ(pc.link.link_state, 1);

    // One snapshot serves both checks, and it is printed in full if the loader did not pass. The
    // simulator's verdict counts here, as the program's own log only tells what was sent.
    const QJsonObject loader = Section(sim.state(), "loader");
    EXPECT_TRUE(loader["passed"].toBool()) << QJsonDocument(loader).toJson().toStdString();
    EXPECT_TRUE(loader["started"].toBool());

    // Disconnecting has to reset what connecting set up: the host's flag, link_state from 1 back
    // to 0, and the profile's LoaderSize to 0, so that nothing of this model is left for the next
    // one.
    pc.connection.Disconnect();
    EXPECT_FALSE(pc.host.isConnected);
    EXPECT_EQ(pc.link.link_state, 0);
    EXPECT_EQ(pc.box.profile.LoaderSize, 0);
  }
}

// An upload is the loader followed by 4 check bytes. With a loader of 0 bytes, 0 + 4 leaves an
// upload length of 4, and the box must still accept it.
TEST_F(ConnectSim, ModelWithoutLoaderSendsOnlyTheCheckValue) {
  for (const char *model : {"KV13", "KV31"}) {
    SCOPED_TRACE(model);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", model, "--banner-every", "0.2"})) << sim.error();
    SimConnection pc;
    ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {}));
    // The wait ends once the program has switched to PacketMode; unlike the test above, it does
    // not ask for a ready box.
    ASSERT_TRUE(
        pc.RunUntil([&] { return pc.connection.ConsoleState == BoxConnection::PacketMode; }));
    // The program reaching PacketMode says nothing about how far the simulator's process has read,
    // so its state is awaited before upload_length and passed are looked at.
    ASSERT_TRUE(sim.waitForState(
        [](const QJsonObject &s) { return Section(s, "loader")["complete"].toBool(); }));
    const QJsonObject boot = Section(sim.state(), "boot");
    EXPECT_EQ(boot["upload_length"].toInt(), 4);
    EXPECT_TRUE(Section(sim.state(), "loader")["passed"].toBool());
    pc.connection.Disconnect();
  }
}

TEST_F(ConnectSim, NoCaFoundDisconnectsWithItsMessage) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV43", "--banner-every", "0.2", "--no-ca"})) << sim.error();
  SimConnection pc;
  pc.host.boxIp = QStringLiteral("10.0.0.15");
  ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {}));
  // Connect has already succeeded here, since it only opens the dialogue. The failure arrives
  // later, while events are handled, and shows as the host no longer being connected.
  ASSERT_TRUE(pc.RunUntil([&] { return !pc.host.isConnected; }));
  const QString text = QStringLiteral(
      "No CA found by 2nd stage loader, please contact support at kelva-multimedia!");
  // Exactly one message: a second would mean that the disconnect reported itself too. The check is
  // fatal because messages[0] is read next.
  ASSERT_EQ(pc.host.messages.size(), 1u);
  EXPECT_EQ(pc.host.messages[0].text, text);
  EXPECT_TRUE(pc.host.logged(text, 0));
}

// Disconnect pressed while the loader goes up: the next piece finds the port closed, the box
// holds half a loader, and the program ends after saying so.
TEST_F(ConnectSim, DisconnectDuringTheLoaderUploadEndsTheProgram) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  SimConnection pc;
  const auto pump = pc.host.onDoEvents;
  bool pressed = false;
  pc.host.onDoEvents = [&] {
    pump();
    if (!pressed && pc.host.statusText == QStringLiteral("uploading flash-loader...") &&
        pc.host.progressPosition >= 4096) {
      pressed = true;
      pc.connection.Disconnect();
    }
  };
  ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {}));
  ASSERT_TRUE(pc.RunUntil([&] { return pc.host.isShuttingDown; }));

  ASSERT_EQ(pc.host.messages.size(), 1u);
  EXPECT_EQ(pc.host.messages[0].text, QStringLiteral("Aborted by User, Exiting"));
  EXPECT_EQ(pc.host.messages[0].kind, kelvaup::core::MessageKind::Error);
  EXPECT_EQ(pc.host.sessionStates.back(), std::pair(kelvaup::core::SessionState::Failed,
                                                    kelvaup::core::SessionFailure::LoaderNotSent));
  EXPECT_FALSE(pc.port.isOpen());
  EXPECT_FALSE(pc.host.logged(QStringLiteral("flash-loader for KV41 uploaded: "), 0))
      << "no upload is told as done";
  const QJsonObject boot = Section(sim.state(), "boot");
  EXPECT_LT(boot["received"].toInt(), boot["upload_length"].toInt()) << "the box has half a loader";
  EXPECT_FALSE(Section(sim.state(), "loader")["started"].toBool());
}

TEST_F(ConnectSim, ConnectRefusals) {
  // One connection goes through all the refusals, so its messages add up from 1 to 4. Each count
  // shows that a refusal gave one message, and makes the index that follows valid.
  SimConnection pc;
  EXPECT_FALSE(pc.connection.Connect(QStringLiteral("/nonexistent/tty"), {}));
  ASSERT_EQ(pc.host.messages.size(), 1u);
  EXPECT_EQ(
      pc.host.messages[0].text,
      QStringLiteral(
          "Unable to open COM-Port, Aborting\r\n/nonexistent/tty: No such file or directory"));
  EXPECT_FALSE(pc.connection.Connect(QString(), {}));
  ASSERT_EQ(pc.host.messages.size(), 2u);
  EXPECT_EQ(pc.host.messages[1].text,
            QStringLiteral("No serial port chosen: choose the port the box is wired to."));

  // A running simulator supplies a port that exists, so the refusals below can only come from the
  // addresses.
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41"})) << sim.error();
  pc.host.useNet = true;
  pc.host.pcIp = QStringLiteral("10.9.9.9");
  EXPECT_FALSE(pc.connection.Connect(sim.linkPath(), {QStringLiteral("10.0.0.5")}));
  ASSERT_EQ(pc.host.messages.size(), 3u);
  EXPECT_EQ(pc.host.messages[2].text, QStringLiteral("Invalid PC-IP, please select a valid one."));
  // A refusal must leave nothing half open: neither the serial port nor the host's connected flag.
  EXPECT_FALSE(pc.port.isOpen());
  EXPECT_FALSE(pc.host.isConnected);

  // Over the network a box address of three parts is refused before anything goes out: neither
  // reading of it (1.2.0.3 or 1.2.3.0) is surely the box meant.
  pc.host.pcIp = QStringLiteral("10.0.0.5");
  pc.host.boxIp = QStringLiteral("10.0.15");
  EXPECT_FALSE(pc.connection.Connect(sim.linkPath(), {QStringLiteral("10.0.0.5")}));
  ASSERT_EQ(pc.host.messages.size(), 4u);
  EXPECT_EQ(pc.host.messages[3].text,
            QStringLiteral("'10.0.15' is not a valid box address (four numbers from 0 to 255 with "
                           "dots between)"));
  EXPECT_FALSE(pc.port.isOpen());
  EXPECT_FALSE(pc.host.isConnected);
}

} // namespace
