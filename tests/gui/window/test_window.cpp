// Start-up, settings, captions and languages, the network controls and the Host wiring of the
// real window, offscreen.
#include "tests/gui/window/WindowFixture.h"

#include "session/BoxSession.h"

#include "app/StationView.h"
#include "app/ToolkitTexts.h"
#include "app/Version.h"
#include "i18n/mylocales.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

using namespace kelvaup::i18n;
using namespace kelvaup::core;
using namespace kelvaup::app;

namespace {

// Returns all checked items rather than the first, so comparing with a list of one also proves
// that no second language is checked.
std::vector<QAction *> CheckedLanguages(const TForm1 &w) {
  std::vector<QAction *> checked;
  for (QAction *item : w.Language1->actions())
    if (item->isChecked())
      checked.push_back(item);
  return checked;
}

TEST_F(WindowTest, FirstStartShowsTheDesignStateInEnglishWithTheDerivedAddresses) {
  TForm1 &w = Open();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(w.isVisible());
  // The version macro is a string literal that the compiler joins to the title before it.
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Universal KelvaUp V" KELVAUP_FILE_VERSION));
  EXPECT_EQ(w.centralWidget()->size(), QSize(512, 479));
  EXPECT_EQ(w.minimumSize(), w.maximumSize()); // fixed border
  EXPECT_EQ(w.ComComboBox1->count(), 2);
  // Both ports are listed but none is chosen, as the empty store names no port.
  EXPECT_EQ(w.ComComboBox1->currentIndex(), -1);
  EXPECT_FALSE(w.CB_UseNet->isChecked());
  EXPECT_EQ(w.PcIP->text(), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(w.BoxIP->text(), QStringLiteral("10.0.0.15"));
  EXPECT_EQ(w.CBox_IPs->currentIndex(), 0);
  EXPECT_TRUE(w.NetworkAvailable);
  EXPECT_FALSE(w.PcIP->isEnabled()); // "Use Network" is off
  EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Connect"));
  EXPECT_EQ(w.GroupBox3->title(), QStringLiteral(" Progress "));
  EXPECT_EQ(w.Label4->text(), QStringLiteral("Act.:"));
  EXPECT_EQ(CheckedLanguages(w), std::vector<QAction *>{w.English1});
  EXPECT_TRUE(w.Memo->toPlainText().isEmpty());
  EXPECT_EQ(w.LogLevel, 0);
  EXPECT_EQ(w.focusWidget(), w.Bt_StartStop);
  // The two buttons differ before a box is attached: Flash is shown but disabled, Ping is hidden.
  // isVisibleTo asks about the button's own state relative to the window.
  EXPECT_TRUE(w.Bt_Flash->isVisibleTo(&w) && !w.Bt_Flash->isEnabled());
  EXPECT_FALSE(w.Bt_Ping->isVisibleTo(&w));
}

TEST_F(WindowTest, TheFiveSettingsAreSavedOnCloseAndRestoredOnTheNextStart) {
  struct Case {
    int port;
    bool useNet;
    const char *pcIp, *boxIp;
    QAction *TForm1::*language;
    const char *code;
    bool onlyChanged; // Extras > Send only the sectors that differ
  };
  const Case cases[] = {
      {1, true, "192.168.1.20", "192.168.1.99", &TForm1::German1, "GER", true},
      {-1, false, "10.0.0.5", "10.0.0.77", &TForm1::Portugese1, "POR", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    TForm1 &w = Open();
    w.ComComboBox1->setCurrentIndex(c.port);
    w.CB_UseNet->setChecked(c.useNet);
    w.PcIP->setText(QLatin1String(c.pcIp));
    w.BoxIP->setText(QLatin1String(c.boxIp));
    (w.*c.language)->trigger();
    if (w.OnlyChanged1->isChecked() != c.onlyChanged) // the rows before are read back first
      w.OnlyChanged1->trigger();
    EXPECT_EQ(w.Session->Box.onlyChanged, c.onlyChanged);
    Close();

    const std::map<QString, QString> expected{
        {QStringLiteral("ComPort"), c.port < 0 ? QString() : kPorts[c.port]},
        {QStringLiteral("UseNetwork"), c.useNet ? QStringLiteral("True") : QStringLiteral("False")},
        {QStringLiteral("PCIP"), QLatin1String(c.pcIp)},
        {QStringLiteral("BoxIP"), QLatin1String(c.boxIp)},
        {QStringLiteral("Language"), QLatin1String(c.code)},
        {QStringLiteral("LogDetail"), QStringLiteral("0")},
        {QStringLiteral("OnlyChanged"),
         c.onlyChanged ? QStringLiteral("True") : QStringLiteral("False")}};
    EXPECT_EQ(StoredValues(), expected);

    TForm1 &again = Open();
    EXPECT_EQ(again.ComComboBox1->currentIndex(), c.port);
    EXPECT_EQ(again.CB_UseNet->isChecked(), c.useNet);
    EXPECT_EQ(again.PcIP->text(), QLatin1String(c.pcIp));
    EXPECT_EQ(again.BoxIP->text(), QLatin1String(c.boxIp));
    EXPECT_EQ(CheckedLanguages(again), std::vector<QAction *>{again.*c.language});
    EXPECT_EQ(again.PcIP->isEnabled(), c.useNet);
    EXPECT_EQ(again.OnlyChanged1->isChecked(), c.onlyChanged);
    EXPECT_EQ(again.Session->Box.onlyChanged, c.onlyChanged);
  }
}

// Stored values may be damaged or outdated. Each case plants some and checks that start-up shows
// no message and either falls back to a default or takes the text as it is.
TEST_F(WindowTest, BadStoredValuesFallBackWithoutHarm) {
  struct Case {
    const char *name;
    std::map<QString, QString> stored;
    std::function<void(TForm1 &)> check;
  };
  // The first and third cases show that stored words are compared with their exact case: "true"
  // does not count as "True", nor "ger" as "GER".
  const std::vector<Case> cases{
      {"lower-case true",
       {{"UseNetwork", "true"}},
       [](TForm1 &w) { EXPECT_FALSE(w.CB_UseNet->isChecked()); }},
      {"unknown language",
       {{"Language", "XYZ"}},
       [](TForm1 &w) {
         EXPECT_EQ(LanguageIndex, 0);
         EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Connect"));
       }},
      {"language code in other case",
       {{"Language", "ger"}},
       [](TForm1 &) { EXPECT_EQ(LanguageIndex, 0); }},
      {"vanished port",
       {{"ComPort", "/dev/ttyACM7"}},
       [](TForm1 &w) { EXPECT_EQ(w.ComComboBox1->currentIndex(), -1); }},
      {"garbage addresses",
       {{"PCIP", "no.such.ad.dress"}, {"BoxIP", "%%"}, {"UseNetwork", "True"}},
       [](TForm1 &w) {
         // Addresses are not checked at start-up: the fields show the stored text unchanged, and
         // the address list stays on its first entry.
         EXPECT_EQ(w.PcIP->text(), QStringLiteral("no.such.ad.dress"));
         EXPECT_EQ(w.BoxIP->text(), QStringLiteral("%%"));
         EXPECT_EQ(w.CBox_IPs->currentIndex(), 0);
       }},
      {"address of the PC stored",
       {{"PCIP", "192.168.1.20"}, {"BoxIP", "192.168.1.5"}},
       [](TForm1 &w) {
         EXPECT_EQ(w.CBox_IPs->currentIndex(), 1);
         EXPECT_EQ(w.BoxIP->text(), QStringLiteral("192.168.1.5"));
       }}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each case has to clear the store itself or it would
    // inherit the settings saved by the one before.
    Reset();
    StoreValues(c.stored);
    TForm1 &w = Open();
    EXPECT_TRUE(dialogs->shown.empty());
    c.check(w);
    Close();
  }
}

TEST_F(WindowTest, ExitEndsTheMessageLoopAndTheSettingsAreWritten) {
  TForm1 &w = Open();
  bool stuck = false;
  QTimer safetyNet; // only for a broken Exit; it ends the loop at once
  safetyNet.setSingleShot(true);
  QObject::connect(&safetyNet, &QTimer::timeout, [&stuck] {
    stuck = true;
    QCoreApplication::quit();
  });
  safetyNet.start(20000);
  QTimer::singleShot(0, &w, [&w] { w.Bt_Exit->click(); });
  QApplication::exec();
  EXPECT_FALSE(stuck);
  EXPECT_TRUE(w.shuttingDown());
  Close();
  EXPECT_EQ(StoredValues().size(), 7u);
}

TEST_F(WindowTest, ThePortBoxReadsThePortsAgainWhenItOpensAndKeepsTheChoice) {
  QStringList present = kPorts;
  TForm1 &w = Open([&present] { return std::optional<QStringList>(present); });
  w.ComComboBox1->setCurrentIndex(1); // /dev/ttyUSB0
  // An adapter stands beside its port in the list; a port without one shows its name alone.
  w.ComComboBox1->adapterOf = [](const QString &port) {
    return port.contains(QStringLiteral("USB")) ? QStringLiteral("FT232R USB UART  0403:6001")
                                                : QString();
  };

  struct Step {
    const char *what;
    QStringList present;
    int chosen;
  };
  const Step steps[] = {
      {"an adapter plugged in, another port gone",
       {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB0")},
       1},
      {"the chosen port unplugged", {QStringLiteral("/dev/ttyACM0")}, -1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    present = step.present;
    w.ComComboBox1->showPopup();
    w.ComComboBox1->hidePopup();
    QStringList shown;
    for (int i = 0; i < w.ComComboBox1->count(); ++i)
      shown << w.ComComboBox1->itemText(i);
    EXPECT_EQ(shown, step.present);
    EXPECT_EQ(w.ComComboBox1->currentIndex(), step.chosen);
    for (int i = 0; i < w.ComComboBox1->count(); ++i) {
      const QString port = w.ComComboBox1->itemText(i);
      EXPECT_EQ(w.ComComboBox1->listText(i),
                port.contains(QStringLiteral("USB"))
                    ? port + QStringLiteral("   FT232R USB UART  0403:6001")
                    : port);
    }
  }
  // The box's own line is the port's name: Connect opens it, the settings keep it.
  w.ComComboBox1->setCurrentIndex(0);
  EXPECT_EQ(w.ComComboBox1->currentText(), QStringLiteral("/dev/ttyACM0"));
}

TEST_F(WindowTest, LogDetailIsChosenInTheExtrasMenuAndSaved) {
  TForm1 &w = Open();
  const QList<QAction *> levels = w.LogDetail1->actions();
  ASSERT_EQ(levels.size(), 5);
  EXPECT_EQ(w.LogLevel, 0);
  EXPECT_TRUE(levels[0]->isChecked());
  // The position in the menu is the level itself: the fourth entry, index 3, sets LogLevel to 3.
  levels[3]->trigger();
  EXPECT_EQ(w.LogLevel, 3);
  EXPECT_FALSE(levels[0]->isChecked());
  Close();
  EXPECT_EQ(StoredValues()[QStringLiteral("LogDetail")], QStringLiteral("3"));

  TForm1 &again = Open();
  EXPECT_EQ(again.LogLevel, 3);
  EXPECT_TRUE(again.LogDetail1->actions()[3]->isChecked());
}

TEST_F(WindowTest, StartUpEndsWithTheErrorBoxWhenNoPortListCanBeMade) {
  // std::nullopt means that no list could be made, which aborts start-up. An empty list is a valid
  // answer and does not.
  TForm1 &w = Open(std::nullopt);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("ERROR: can't find any COM ports - aborting!"));
  EXPECT_EQ(dialogs->shown[0].kind, MessageKind::Error);
  EXPECT_EQ(w.Tag, TForm1::kAbortedTag);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.shuttingDown());
  Close();
  // Reset removed the file, so its absence shows that closing an aborted window saves nothing.
  EXPECT_FALSE(QFile::exists(Store().fileName()));
}

TEST_F(WindowTest, APcWithoutSerialPortsStillStarts) {
  TForm1 &w = Open(QStringList{});
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(w.Tag, 0);
  EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, LanguagesChangeEveryCaptionAndTheCheckMark) {
  struct Case {
    const char *code;
    const char *connect, *disconnect, *progress, *portuguese;
  };
  // Norwegian, Turkish and Spanish lack row 84 and show the caller's spelling "&Portugese".
  const Case cases[] = {
      {"ENG", "Connect", "Disconnect", " Progress ", "&Portuguese"},
      {"GER", "Verbinden", "Trennen", " Fortschritt ", "&Portugisisch"},
      {"NOR", "Koble til", "Koble fra", " Fremdrift ", "&Portugese"},
      {"TUR", "Bağlan", "Bağlantıyı kes", " İlerleme ", "&Portugese"},
      {"SPA", "Connect", "Disconnect", " Progress ", "&Portugese"},
      {"POR", "Ligar", "Desligar", " Progresso ", "&Portuguese"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.code);
    Reset();
    StoreValues({{QStringLiteral("Language"), QLatin1String(c.code)}});
    TForm1 &w = Open();
    EXPECT_EQ(LanguageIndex, i);
    EXPECT_EQ(CheckedLanguages(w), std::vector<QAction *>{w.Language1->actions()[qsizetype(i)]});
    EXPECT_EQ(w.Bt_StartStop->text(), QString::fromUtf8(c.connect));
    EXPECT_EQ(w.GroupBox3->title(), QString::fromUtf8(c.progress));
    EXPECT_EQ(w.Portugese1->text(), QString::fromUtf8(c.portuguese));
    // LocalText reads the current language, so the expected texts are fetched after Open has set
    // it. The captions add their own blanks: one in front for the label, one on each side for the
    // group title.
    EXPECT_EQ(w.Label3->text(), QLatin1Char(' ') + LocalText(36, QString()));
    EXPECT_EQ(w.GB_Serial->title(), QLatin1Char(' ') + LocalText(35, QString()) + QLatin1Char(' '));
    EXPECT_EQ(w.KV43->title(),
              LocalText(86, QStringLiteral("kv14,kv12,kv43,kv52,kv51,kv54,kv53,kv55")));
    // Setting the tag by hand gives the connected caption without a box or a serial line.
    w.StartStopTag = 1;
    w.SetCaptions();
    EXPECT_EQ(w.Bt_StartStop->text(), QString::fromUtf8(c.disconnect));
    Close();
  }
}

TEST_F(WindowTest, TheLanguageMenuSwitchesTextsAndLeavesHiddenItemsHidden) {
  TForm1 &w = Open();
  // Turkish and Spanish are hidden in the menu although a stored code can still select them. They
  // are checked again after three switches, because updating the captions touches the same items.
  EXPECT_FALSE(w.Turkish1->isVisible());
  EXPECT_FALSE(w.Spanish1->isVisible());
  EXPECT_FALSE(w.Spanish1->isEnabled());

  w.German1->trigger();
  EXPECT_EQ(w.Bt_StartStop->text(), QStringLiteral("Verbinden"));
  EXPECT_EQ(w.GroupBox3->title(), QStringLiteral(" Fortschritt "));
  EXPECT_EQ(w.Datei1->title(), LocalText(50, QString()));
  w.Portugese1->trigger();
  EXPECT_EQ(CheckedLanguages(w), std::vector<QAction *>{w.Portugese1});
  w.English1->trigger();
  EXPECT_EQ(CheckedLanguages(w), std::vector<QAction *>{w.English1});
  EXPECT_EQ(w.CB_UseNet->text(), QStringLiteral("Use Network "));
  EXPECT_FALSE(w.Turkish1->isVisible());
  EXPECT_FALSE(w.Spanish1->isVisible() || w.Spanish1->isEnabled());
  Close();
  // Only the language chosen last is saved, not the German or Portuguese chosen on the way.
  EXPECT_EQ(StoredValues()[QStringLiteral("Language")], QStringLiteral("ENG"));
}

// Qt's own texts follow the language: stored at start-up and switched in the menu, Norwegian and
// Portuguese in the nearest translation Qt has, and back in English.
TEST_F(WindowTest, QtsOwnButtonsSpeakTheChosenLanguage) {
  const QDir folder(QtTranslationFolder());
  for (const char *language : {"de", "nn", "tr", "es", "pt_BR"})
    if (!folder.exists(QStringLiteral("qtbase_%1.qm").arg(QLatin1String(language))))
      GTEST_SKIP() << "Qt's translation qtbase_" << language << ".qm is not in "
                   << folder.path().toStdString() << " (Debian: qt6-translations-l10n)";
  const auto yesText = [] {
    const QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    return buttons.button(QDialogButtonBox::Yes)->text();
  };

  // Start-up in the stored language (Spanish has no menu item that can be chosen).
  const struct {
    const char *code, *yes;
  } stored[] = {{"ENG", "&Yes"},  {"GER", "&Ja"}, {"NOR", "&Ja"},
                {"TUR", "&Evet"}, {"SPA", "&Sí"}, {"POR", "&Sim"}};
  for (const auto &c : stored) {
    SCOPED_TRACE(c.code);
    Reset();
    StoreValues({{QStringLiteral("Language"), QLatin1String(c.code)}});
    Open();
    EXPECT_EQ(yesText(), QString::fromUtf8(c.yes));
  }

  // The menu switches them, and back to English; they leave with their window.
  TForm1 &w = Open();
  w.German1->trigger();
  EXPECT_EQ(yesText(), QStringLiteral("&Ja"));
  w.Portugese1->trigger();
  EXPECT_EQ(yesText(), QStringLiteral("&Sim"));
  w.English1->trigger();
  EXPECT_EQ(yesText(), QStringLiteral("&Yes"));
  w.German1->trigger();
  Close();
  EXPECT_EQ(yesText(), QStringLiteral("&Yes"));
}

TEST_F(WindowTest, NetworkControlsFollowTheCheckBoxAndTheAddressesOfThePc) {
  TForm1 &w = Open();
  w.CB_UseNet->click();
  for (QWidget *control :
       {static_cast<QWidget *>(w.PcIP), static_cast<QWidget *>(w.BoxIP),
        static_cast<QWidget *>(w.CBox_IPs), static_cast<QWidget *>(w.GB_Network)})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  w.CB_UseNet->click();
  EXPECT_FALSE(w.GB_Network->isEnabled());
  EXPECT_FALSE(w.PcIP->isEnabled());

  // Choosing an address copies it and derives the box address.
  w.CB_UseNet->click();
  // The window starts with two addresses, so the added one has index 2.
  w.CBox_IPs->addItem(QStringLiteral("192.168.1.250"));
  w.CBox_IPs->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it itself to run the window's handler.
  emit w.CBox_IPs->activated(2);
  EXPECT_EQ(w.PcIP->text(), QStringLiteral("192.168.1.250"));
  EXPECT_EQ(w.BoxIP->text(), QStringLiteral("192.168.1.11"));

  // A typed address that is no address is reported, not fatal.
  w.CBox_IPs->setEditText(QStringLiteral("10.0.0.x"));
  // The handler is called directly, as if the typed text had been selected. It reports the error
  // and leaves the earlier box address standing.
  w.CBox_IPsSelect();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, MessageKind::Error);
  EXPECT_EQ(w.BoxIP->text(), QStringLiteral("192.168.1.11"));
}

TEST_F(WindowTest, WithoutANetworkTheNetworkControlsStayOffUntilEnableButtonsAlsoLocksTheCheckBox) {
  StoreValues({{QStringLiteral("UseNetwork"), QStringLiteral("True")}});
  TForm1 &w = Open(kPorts, QStringList{});
  EXPECT_FALSE(w.NetworkAvailable);
  EXPECT_EQ(w.CBox_IPs->count(), 0);
  EXPECT_TRUE(w.PcIP->text().isEmpty());
  EXPECT_TRUE(w.CB_UseNet->isChecked());
  // Start-up alone leaves the check box usable; only the EnableButtons call below locks it. The
  // tick survives both, so the stored wish to use the network is not lost on a PC that has none at
  // the moment.
  EXPECT_TRUE(w.CB_UseNet->isEnabled());
  EXPECT_FALSE(w.GB_Network->isEnabled());
  EXPECT_FALSE(w.PcIP->isEnabled());
  w.EnableButtons(true);
  EXPECT_FALSE(w.CB_UseNet->isEnabled());
  EXPECT_TRUE(w.CB_UseNet->isChecked());
}

TEST_F(WindowTest, HostCallsReachTheControls) {
  TForm1 &w = Open();
  Host &host = w;
  host.setStatus(QStringLiteral("probing box IP..."));
  // The range is set before the value, because QProgressBar ignores values outside its range and
  // 150 lies above Qt's default maximum of 100.
  host.setProgressRange(0, 400);
  host.setProgress(150);
  host.setPanel(0, QStringLiteral("box type: KV42"));
  host.setPanel(2, QStringLiteral("12 kb/s"));
  EXPECT_EQ(w.Lb_Status->text(), QStringLiteral("probing box IP..."));
  EXPECT_EQ(w.PB_Progress->value(), 150);
  EXPECT_EQ(w.PB_Progress->maximum(), 400);
  EXPECT_EQ(w.StatusPanels[0]->text(), QStringLiteral("box type: KV42"));
  EXPECT_EQ(w.StatusPanels[2]->text(), QStringLiteral("12 kb/s"));
  // The scripted dialogs answer no and record the question as the first entry, so the message that
  // follows is entry 1.
  EXPECT_FALSE(host.askYesNo(Question::RestoreSecondStage, QStringLiteral("Continue?"),
                             MessageKind::Confirmation));
  host.message(QStringLiteral("Box attached and ready"), MessageKind::Information);
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[1].text, QStringLiteral("Box attached and ready"));
  // Checked just before Exit is triggered, to show that the menu item causes the change and not
  // one of the Host calls.
  EXPECT_FALSE(w.shuttingDown());
  w.Exit1->trigger();
  EXPECT_TRUE(w.shuttingDown());
}

} // namespace

TEST_F(WindowTest, OnlyTheStationOptionOpensTheStationAtStart) {
  // A job file that cannot serve: the station opens locked to no job and says why.
  QTemporaryDir dir;
  const QString bad = dir.filePath(QStringLiteral("bad.json"));
  ASSERT_TRUE(WriteWholeFile(bad, "{\n  \"name\": \"x\",\n  \"colour\": \"red\"\n}\n"));
  const QString job = QStringLiteral("--job");
  struct Case {
    QStringList options;
    bool opens;
    bool locked;
  };
  for (const Case &c :
       {Case{{}, false, false}, Case{{QStringLiteral("--station")}, true, false},
        Case{{QStringLiteral("--station"), QStringLiteral("x")}, false, false},
        Case{{QStringLiteral("--stat")}, false, false},
        Case{{QStringLiteral("--station"), job, bad}, true, true},
        Case{{job + QLatin1Char('=') + bad, QStringLiteral("--station")}, true, true},
        Case{{job, bad}, false, false}, Case{{QStringLiteral("--station"), job}, false, false}}) {
    SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
    TForm1 &w = Open();
    w.FollowCommandLine(c.options);
    EXPECT_EQ(w.Station != nullptr && w.Station->isVisible(), c.opens);
    // Locked, the one-box window is out of the operator's reach.
    EXPECT_EQ(w.isVisible(), !c.locked);
    if (!c.locked)
      continue;
    ASSERT_TRUE(w.Station->locked());
    EXPECT_FALSE(w.Station->StartButton->isEnabled());
    EXPECT_TRUE(w.Station->Problem->text().contains(QDir::toNativeSeparators(bad) +
                                                    QStringLiteral(":3: colour:")))
        << w.Station->Problem->text().toStdString();
    // Started locked, the program ends with its station.
    w.Station->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.Station, nullptr);
    EXPECT_TRUE(w.shuttingDown());
  }
}

TEST_F(WindowTest, AStationLockedFromTheMenuHidesTheWindowUntilItCloses) {
  QTemporaryDir dir;
  const QString bad = dir.filePath(QStringLiteral("bad.json"));
  ASSERT_TRUE(WriteWholeFile(bad, "{\n  \"name\": \"x\",\n  \"colour\": \"red\"\n}\n"));
  TForm1 &w = Open();
  w.Station1->trigger();
  ASSERT_NE(w.Station, nullptr);
  w.Station->LockToJobFile(bad);
  ASSERT_TRUE(w.Station->locked());
  EXPECT_FALSE(w.isVisible());
  // Left by closing: the window is back, and the station opened next is the unlocked one.
  w.Station->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w.Station, nullptr);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.shuttingDown());
  w.Station1->trigger();
  ASSERT_NE(w.Station, nullptr);
  EXPECT_FALSE(w.Station->locked());
  EXPECT_TRUE(w.Station->StartButton->isEnabled());
}

TEST_F(WindowTest, ExtrasStationOpensTheStationOnTheWindowsPorts) {
  TForm1 &w = Open();
  EXPECT_EQ(w.Station, nullptr); // nothing of it until asked for
  w.Station1->trigger();
  ASSERT_NE(w.Station, nullptr);
  EXPECT_TRUE(w.Station->isVisible());
  ASSERT_EQ(w.Station->Rows->rowCount(), kPorts.size());
  for (int row = 0; row < kPorts.size(); ++row) {
    const QTableWidgetItem *port = w.Station->Rows->item(row, StationView::Port);
    EXPECT_EQ(port->text(), kPorts[row]);
    EXPECT_EQ(port->checkState(), Qt::Unchecked);
  }
  // Nothing ticked: nothing starts, and the station says what it needs.
  w.Station->StartButton->click();
  EXPECT_FALSE(w.Station->running());
  EXPECT_EQ(w.Station->Problem->text(), Text(Msg::StationNotReady));
  // Opened again, it is the same window.
  StationView *first = w.Station;
  w.Station1->trigger();
  EXPECT_EQ(w.Station, first);
}

// Every question of the window: Enter, the default button, answers No, whatever Yes would do.
TEST_F(WindowTest, EnterAtEveryQuestionAnswersNo) {
  const struct {
    const char *name;
    QString text;
    MessageKind kind;
  } questions[] = {
      {"erase the rest (63)", Text(Msg::EraseRestQuestion), MessageKind::Confirmation},
      {"erase the whole flash (59)", Text(Msg::ReallyEraseFlash), MessageKind::Confirmation},
      {"restore the second stage (65-67)",
       Text(Msg::RestoreSecondStageLine1) + "\r\n" + Text(Msg::RestoreSecondStageLine2) + "\r\n" +
           Text(Msg::Continue),
       MessageKind::Confirmation},
      {"recover bad sectors (88)", Text(Msg::RecoverBadSectorsWarning), MessageKind::Warning},
      {"close during a job (146)", Text(Msg::CloseDuringJob), MessageKind::Warning},
  };
  for (const auto &q : questions) {
    SCOPED_TRACE(q.name);
    Dialogs dialogs;
    bool noByDefault = false;
    int looks = 0;
    // The box is modal: it is looked at and answered from the event loop it runs.
    std::function<void()> answer = [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box && ++looks < 500) {
        QTimer::singleShot(10, answer);
        return;
      }
      ASSERT_NE(box, nullptr) << "no question was shown";
      noByDefault = box->defaultButton() == box->button(QMessageBox::No);
      QTest::keyClick(box, Qt::Key_Return);
    };
    QTimer::singleShot(0, answer);

    EXPECT_FALSE(dialogs.askYesNo(q.text, q.kind));
    EXPECT_TRUE(noByDefault);
  }
}
