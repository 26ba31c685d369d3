// The window's Connect button against kelvabox-sim: the real TForm1 reaches a ready box and
// shows the model's commands; Disconnect takes them away again. What it cannot go on without is
// found before the port opens.
#include "tests/gui/window/WindowFixture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace kelvaup::core;
using namespace kelvaup::app;

TEST_F(WindowTest, ConnectReachesAReadyBoxAndDisconnectEndsIt) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV11", "--banner-every", "0.2"})) << sim.error();
  TForm1 &w = Open(QStringList{sim.linkPath()});
  w.ComComboBox1->setCurrentIndex(0);

  w.Bt_StartStop->click();
  EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Disconnect"));
  EXPECT_FALSE(w.Bt_Exit->isEnabled());
  ASSERT_TRUE(PumpUntil([&] {
    return w.Lb_Status->text() == QStringLiteral("Box attached and ready");
  })) << w.Lb_Status->text().toStdString();
  EXPECT_EQ(w.StatusPanels[0]->text(), QStringLiteral("box type: KV11"));
  for (QPushButton *b : {w.Bt_Ping, w.Bt_FlashErase, w.Bt_Flash, w.Bt_Backup})
    EXPECT_TRUE(b->isVisibleTo(&w) && b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(w.Bt_Flash2ndStage->isVisibleTo(&w));
  EXPECT_TRUE(dialogs->shown.empty());

  w.Bt_StartStop->click();
  EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Connect"));
  EXPECT_TRUE(w.Bt_Exit->isEnabled());
  EXPECT_FALSE(w.Bt_Ping->isVisibleTo(&w));
  EXPECT_FALSE(w.Bt_Flash->isEnabled());
  EXPECT_TRUE(w.Lb_Status->text().isEmpty());
}

// A USB serial adapter pulled while the window waits for the box to be switched on: the status,
// the log and an error box name the port and what to check, and the window is back at Connect.
TEST_F(WindowTest, APulledCableEndsTheConnectionNamingThePort) {
  SimProcess sim;
  // The box stays off: its one banner went out before the port was opened.
  ASSERT_TRUE(sim.start({"--model", "KV11", "--banner-every", "3600"})) << sim.error();
  TForm1 &w = Open(QStringList{sim.linkPath()});
  w.ComComboBox1->setCurrentIndex(0);
  w.Bt_StartStop->click();
  ASSERT_EQ(w.Bt_StartStop->text(), QStringLiteral("Disconnect"));

  sim.pullCable();

  ASSERT_TRUE(PumpUntil([&] { return !dialogs->shown.empty(); }, 10000));
  const QString told = QStringLiteral("The serial port %1 went away: check the cable, the USB "
                                      "serial adapter and the power of its USB hub, then connect "
                                      "again.")
                           .arg(sim.linkPath());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, told);
  EXPECT_EQ(dialogs->shown[0].kind, MessageKind::Error);
  EXPECT_EQ(w.Lb_Status->toolTip(), told);
  EXPECT_TRUE(w.Memo->toPlainText().contains(told));
  EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Connect"));
  EXPECT_TRUE(w.Bt_Exit->isEnabled());
}

// A data file the loader needs that is missing is found at Connect, before the port opens: an
// error box names it, and the window stays at Connect.
TEST_F(WindowTest, AMissingDataFileIsNamedBeforeThePortOpens) {
  QTemporaryDir data; // an empty data folder
  ASSERT_TRUE(data.isValid());
  qputenv("KELVAUP_DATA_DIR", QFile::encodeName(data.path()));
  TForm1 &w = Open(QStringList{data.filePath(QStringLiteral("no-such-port"))});
  w.ComComboBox1->setCurrentIndex(0);

  w.Bt_StartStop->click();
  qunsetenv("KELVAUP_DATA_DIR");

  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("The data file ") +
                                                data.filePath(QStringLiteral("loaders/"))))
      << dialogs->shown[0].text.toStdString();
  EXPECT_FALSE(dialogs->shown[0].text.contains(QStringLiteral("Unable to open COM-Port")));
  EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Connect"));
}
