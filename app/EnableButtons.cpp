// EnableButtons, the one routine that shows and enables commands, and the network-controls rule.
#include "app/main.h"

#include "link/context.h"
#include "session/BoxSession.h"
#include "session/JobChoice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace kelvaup::app {

using session::BoxJob;
using session::Offers;

namespace {
// Visibility and enabling are separate so that a command the box offers can stay in view, greyed
// out, while it cannot be used.
void Apply(QWidget *control, bool visible, bool enabled) {
  control->setVisible(visible);
  control->setEnabled(enabled);
}
} // namespace

void TForm1::EnableButtons(bool enable) {
  const bool attached = Session->Link.link_state == 1;
  const bool commands = enable && attached;
  const core::BoxProfile &profile = Session->Box.profile;
  const auto offered = [&profile](BoxJob job) { return Offers(profile, job); };

  for (QMenu *menu : {Datei1, Language1})
    menu->menuAction()->setEnabled(enable && !attached);
  // A box that can compare its flash keeps Extras open for the comparison and the flash's
  // option; its other items wait for Disconnect, as the whole menu does for other boxes.
  const bool compare = attached && offered(BoxJob::Verify);
  Extras1->menuAction()->setEnabled(enable && (!attached || compare));
  for (QAction *item : {KV43->menuAction(), LogDetail1->menuAction(), Station1})
    item->setEnabled(!attached);
  Compare1->setVisible(compare);
  Compare1->setEnabled(commands && compare);
  Apply(Bt_Ping, offered(BoxJob::Ping), commands);
  Apply(Bt_FlashErase, offered(BoxJob::Erase), commands);
  Apply(Bt_Backup, offered(BoxJob::Backup), commands);
  Apply(Bt_Flash2ndStage, offered(BoxJob::SecondStage), commands);
  Apply(Bt_FlashBMon, false, false);
  Apply(Bt_Flash, offered(BoxJob::Flash), commands);
  const bool idle = StartStopTag == 0;
  Apply(CB_UseNet, true, idle && enable && NetworkAvailable);
  Apply(ComComboBox1, true, idle && enable);
  Cb_UseNetClick();
}

void TForm1::setFlashEnabled(bool enabled) {
  Bt_Flash->setEnabled(enabled);
}

void TForm1::Cb_UseNetClick() {
  // isEnabledTo(this) leaves the window's own enabled state out of the answer, so only the check
  // box and the parents between count.
  const bool on = CB_UseNet->isChecked() && CB_UseNet->isEnabledTo(this) && NetworkAvailable;
  for (QWidget *control : {static_cast<QWidget *>(PcIP), static_cast<QWidget *>(BoxIP),
                           static_cast<QWidget *>(GB_Network), static_cast<QWidget *>(CBox_IPs)})
    control->setEnabled(on);
}

} // namespace kelvaup::app
