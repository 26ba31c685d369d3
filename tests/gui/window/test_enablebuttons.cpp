// The command matrix: for each kind of model profile and each combination of enable, attached
// and connected that occurs, the visible/enabled state of every control EnableButtons touches.
#include "tests/gui/window/WindowFixture.h"

#include "link/context.h"
#include "session/BoxSession.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace kelvaup::core;
using namespace kelvaup::app;

namespace {

BoxProfile Profile(std::initializer_list<int32_t BoxProfile::*> flags) {
  BoxProfile p;
  for (auto flag : flags)
    p.*flag = -1;
  return p;
}

const BoxProfile kNone{};
const BoxProfile kNor =
    Profile({&BoxProfile::ShowPing, &BoxProfile::UseLockBits, &BoxProfile::UseErase,
             &BoxProfile::VerifyFlashCrc, &BoxProfile::ShowBackup});
const BoxProfile kKv42 =
    Profile({&BoxProfile::ShowPing, &BoxProfile::Has2ndStage, &BoxProfile::Show2ndStage});
const BoxProfile kHttp = Profile({&BoxProfile::Has2ndStage, &BoxProfile::HttpMode});

QString State(bool visible, bool enabled) {
  return QString(visible ? QLatin1Char('V') : QLatin1Char('-')) +
         (enabled ? QLatin1Char('E') : QLatin1Char('-'));
}

// Hidden commands are enabled all the same when the box is ready; only visibility hides them.
// Columns: menus, Extras, its Compare with image, Ping, Flash Erase, Backup, Flash 2nd Stage,
// Flash incl. BMon, Flash, Use Network, port list, PC address edit (for the network rule run at
// the end).
QString Snapshot(const TForm1 &w) {
  QStringList cells;
  QString menus;
  for (QMenu *menu : {w.Datei1, w.Language1}) {
    const QString s = State(menu->menuAction()->isVisible(), menu->menuAction()->isEnabled());
    menus = menus.isEmpty() || menus == s ? s : QStringLiteral("??");
  }
  cells << menus;
  cells << State(w.Extras1->menuAction()->isVisible(), w.Extras1->menuAction()->isEnabled());
  cells << State(w.Compare1->isVisible(), w.Compare1->isEnabled());
  for (QWidget *c : std::initializer_list<QWidget *>{w.Bt_Ping, w.Bt_FlashErase, w.Bt_Backup,
                                                     w.Bt_Flash2ndStage, w.Bt_FlashBMon, w.Bt_Flash,
                                                     w.CB_UseNet, w.ComComboBox1, w.PcIP})
    cells << State(c->isVisibleTo(&w), c->isEnabled());
  return cells.join(QLatin1Char(' '));
}

TEST_F(WindowTest, EnableButtonsAppliesTheCommandMatrix) {
  struct Row {
    const char *what;
    const BoxProfile &profile;
    bool enable, attached, connected, network;
    const char *expected;
  };
  const Row rows[] = {
      // expected columns: menus Extras Compare Ping Erase Backup 2nd BMon Flash UseNet Port PcIP
      {"idle after Disconnect", kNone, true, false, false, true,
       "VE VE -- -- -- -- -- -- V- VE VE VE"},
      {"idle without network", kNone, true, false, false, false,
       "VE VE -- -- -- -- -- -- V- V- VE V-"},
      {"everything disabled", kNone, false, false, false, true,
       "V- V- -- -- -- -- -- -- V- V- V- V-"},
      {"connecting", kNone, false, false, true, true, "V- V- -- -- -- -- -- -- V- V- V- V-"},
      {"connected, not attached", kNone, true, false, true, true,
       "VE VE -- -- -- -- -- -- V- V- V- V-"},
      {"NOR model ready", kNor, true, true, true, true, "V- VE VE VE VE VE -E -- VE V- V- V-"},
      {"NOR model busy", kNor, false, true, true, true, "V- V- V- V- V- V- -- -- V- V- V- V-"},
      {"KV42 ready", kKv42, true, true, true, true, "V- V- -- VE -E -E VE -- VE V- V- V-"},
      {"KV42 busy", kKv42, false, true, true, true, "V- V- -- V- -- -- V- -- V- V- V- V-"},
      {"HTTP model ready", kHttp, true, true, true, true, "V- V- -- -E -E -E -E -- VE V- V- V-"},
      {"HTTP model busy", kHttp, false, true, true, true, "V- V- -- -- -- -- -- -- V- V- V- V-"},
  };
  TForm1 &w = Open();
  w.CB_UseNet->setChecked(true);
  for (const Row &r : rows) {
    w.Session->Box.profile = r.profile;
    w.Session->Link.link_state = r.attached ? 1 : 0;
    w.StartStopTag = r.connected ? 1 : 0;
    w.NetworkAvailable = r.network;
    w.EnableButtons(r.enable);
    EXPECT_EQ(Snapshot(w), QLatin1String(r.expected)) << r.what;
    EXPECT_TRUE(w.CB_UseNet->isChecked()) << r.what;
    // Of Extras, only the comparison and the flash's option are reached while a box is attached.
    for (QAction *item : {w.KV43->menuAction(), w.LogDetail1->menuAction(), w.Station1})
      EXPECT_EQ(item->isEnabled(), !r.attached) << r.what;
    EXPECT_TRUE(w.OnlyChanged1->isEnabled()) << r.what;
  }
}

} // namespace
