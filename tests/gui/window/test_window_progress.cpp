// The window's bar and speed panel in the phases the engine sends no figures for: the wait for
// the box to be switched on, the attach, the loader upload and a backup's download. The test
// plays the engine through the window's Host and moves the window's clock itself.
#include "tests/gui/window/WindowFixture.h"

#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"

#include "link/context.h"
#include "session/BoxSession.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <chrono>
#include <functional>

using namespace kelvaup::core;
using namespace kelvaup::app;
using namespace std::chrono_literals;

namespace {

class WindowProgressTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    clock = [this] { return now; };
  }
  std::chrono::steady_clock::time_point now{};
};

QString Panel(const TForm1 &w) {
  return w.StatusPanels[2]->text();
}

// Every text a label showed: showing one sets it as the tool tip too.
class ShownTexts : public QObject {
public:
  explicit ShownTexts(QLabel *label) : label(label) { label->installEventFilter(this); }
  bool any(const QString &pattern) const {
    const QRegularExpression match(QRegularExpression::anchoredPattern(pattern));
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString &text) { return match.match(text).hasMatch(); });
  }
  QStringList texts;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::ToolTipChange)
      texts << label->toolTip();
    return false;
  }

private:
  QLabel *label;
};

TEST_F(WindowProgressTest, TheWaitForTheBoxShowsABusyBarAndTheTimeWaitedUntilTheBoxAnswers) {
  TForm1 &w = Open();
  Host &host = w;
  host.setProgress(0);
  host.setSessionState(SessionState::WaitingForPowerOn, SessionFailure::None);
  EXPECT_EQ(w.PB_Progress->maximum(), 0); // busy
  EXPECT_TRUE(w.PowerOnTicker->isActive());
  EXPECT_EQ(Panel(w), QStringLiteral("waiting for the box to be switched on: 0:00"));
  for (const auto &[waited, shown] : {std::pair{83s, "1:23"}, std::pair{600s, "11:23"}}) {
    now += waited;
    w.ShowPowerOnWait(); // the ticker's tick
    EXPECT_EQ(Panel(w),
              QStringLiteral("waiting for the box to be switched on: ") + QLatin1String(shown));
  }

  // The banner: the wait and its figures end; the bar is the engine's again.
  host.setSessionState(SessionState::UploadingLoader, SessionFailure::None);
  EXPECT_FALSE(w.PowerOnTicker->isActive());
  EXPECT_TRUE(Panel(w).isEmpty());
  EXPECT_EQ(w.PB_Progress->maximum(), 100);

  // The attach has no steps to count: busy, then the bar as the loader upload left it.
  host.setProgressRange(0, 4100);
  host.setProgress(4100);
  host.setSessionState(SessionState::Attaching, SessionFailure::None);
  EXPECT_EQ(w.PB_Progress->maximum(), 0);
  host.setSessionState(SessionState::ReadyPacket, SessionFailure::None);
  EXPECT_EQ(w.PB_Progress->maximum(), 4100);
  EXPECT_EQ(w.PB_Progress->value(), 4100);

  // Disconnect during the wait stops the ticker and empties the panel.
  host.setSessionState(SessionState::WaitingForPowerOn, SessionFailure::None);
  host.setConnected(false);
  host.setSessionState(SessionState::Closed, SessionFailure::None);
  EXPECT_FALSE(w.PowerOnTicker->isActive());
  EXPECT_TRUE(Panel(w).isEmpty());
  EXPECT_EQ(w.PB_Progress->maximum(), 4100);
}

// Each transfer as the engine reports it: a range, a first position when the data starts, one
// two seconds later, the end. The window adds speed and time left where the engine has none of
// its own, before the engine's text, and takes them away when the run is over.
TEST_F(WindowProgressTest, LoaderUploadAndBackupShowSpeedAndTimeLeftAnUploadKeepsTheEngines) {
  struct Case {
    const char *name;
    std::function<void(TForm1 &)> phase; // what makes it this transfer
    int total;
    const char *engineText; // what the engine writes into the panel with each position, if any
    const char *shown;      // the panel two seconds in
    const char *visible;    // what of it the panel has room for
  };
  const Case cases[] = {
      {"loader upload",
       [](TForm1 &w) {
         static_cast<Host &>(w).setSessionState(SessionState::UploadingLoader,
                                                SessionFailure::None);
       },
       1024 + 61440, nullptr, "uploading (10 kb/s)   approx. 00 minutes and 04 seconds left",
       "uploading (10 kb/s)   approx. 00 minutes and 04 seconds left"},
      {"backup's download",
       [](TForm1 &w) { w.Session->Link.dl_buffer.assign(16, 0); }, // as the flash read prepares it
       1024 + 61440, " Bytes=%1",
       "downloading (10 kb/s)   approx. 00 minutes and 04 seconds left    Bytes=21504",
       "downloading (10 kb/s)   approx. 00 minutes and 04 seconds left"},
      {"flash upload (the engine's own figures)", [](TForm1 &) {}, 1024 + 61440,
       "uploading (9 kb/s)", "uploading (9 kb/s)", "uploading (9 kb/s)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TForm1 &w = Open();
    Host &host = w;
    host.setSessionState(SessionState::ReadyPacket, SessionFailure::None);
    host.setProgressRange(0, c.total);
    c.phase(w);
    const auto engineText = [&](int position) {
      return c.engineText ? QString::fromLatin1(c.engineText)
                                .replace(QStringLiteral("%1"), QString::number(position))
                          : QString();
    };
    const auto moveTo = [&](int position) {
      host.setProgress(position);
      if (c.engineText)
        host.setPanel(2, engineText(position));
    };
    moveTo(1024);
    now += 2s;
    moveTo(1024 + 20480);
    EXPECT_EQ(Panel(w), QLatin1String(c.shown));
    EXPECT_TRUE(w.StatusPanels[2]->shownText().startsWith(QLatin1String(c.visible)))
        << w.StatusPanels[2]->shownText().toStdString();
    moveTo(c.total); // nothing left: the engine's text alone
    EXPECT_EQ(Panel(w), engineText(c.total));
    host.setPanel(2, QString()); // the engine's end of the transfer
    EXPECT_TRUE(Panel(w).isEmpty());
    Close();
  }
}

// The same through a whole session with the simulated box: whatever the real speed, every look
// at the window's clock finds a second gone, so each phase shows its figures.
TEST_F(WindowProgressTest, ASessionWithTheSimulatedBoxShowsTheFiguresOfEachPhase) {
  clock = [this] { return now += 1s; };
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  TForm1 &w = Open(QStringList{sim.linkPath()});
  QTemporaryDir dir;
  dialogs->saveFile = dir.filePath(QStringLiteral("backup.bin"));
  const ShownTexts panel(w.StatusPanels[2]);
  w.ComComboBox1->setCurrentIndex(0);

  w.Bt_StartStop->click();
  ASSERT_TRUE(PumpUntil([&] { return w.Bt_Backup->isEnabled(); }))
      << w.Lb_Status->text().toStdString();
  w.Bt_Backup->click();
  EXPECT_TRUE(QFileInfo::exists(*dialogs->saveFile)) << "the backup ran";

  const QString left = QStringLiteral(R"(approx\. \d\d minutes and \d\d seconds left)");
  EXPECT_TRUE(panel.any(QStringLiteral(R"(waiting for the box to be switched on: 0:0\d)")))
      << panel.texts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(panel.any(QStringLiteral(R"(uploading \(\d+ kb/s\)   )") + left));
  EXPECT_TRUE(panel.any(QStringLiteral(R"(downloading \(\d+ kb/s\)   )") + left +
                        QStringLiteral(R"(    Bytes=\d+)")));
  EXPECT_TRUE(Panel(w).isEmpty());
  Close(); // still connected: the window's end ends the connection first
}

} // namespace
