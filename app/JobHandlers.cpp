// The window's job buttons and the recovery menu item. The jobs run in the session and reach
// the window through Host; each catches its own failures, so nothing is thrown past these
// handlers.

#include "main.h"

#include "BoxSession.h"
#include "Globals.h"
#include "SmallJobs.h"

#include <QAction>

void TForm1::ButtonPingClick() {
  Session->run(BoxJob::Ping);
}

void TForm1::Bt_FlashEraseClick() {
  Session->run(BoxJob::Erase);
}

void TForm1::Bt_FlashClick() {
  Session->run(BoxJob::Flash);
}

void TForm1::Bt_Flash2ndClick() {
  Session->run(BoxJob::SecondStage);
}

void TForm1::Bt_BackupClick() {
  Session->run(BoxJob::Backup);
}

// The button is never shown or enabled.
void TForm1::Bt_FlashBMonClick() {}

void TForm1::KVRecoverbadsectorsClick() {
  const bool checked = ToggleRecoverBadSectors(*this, RecoverBadSectors != 0);
  // The item shows the option's state as its check mark.
  KVRecoverbadsectors->setCheckable(true);
  KVRecoverbadsectors->setChecked(checked);
}
