// The window's job buttons and the recovery menu item. The jobs live in jobs/ and reach the
// window through Host; each catches its own failures, so nothing is thrown past these handlers.

#include "main.h"

#include "BackupJob.h"
#include "FlashJob.h"
#include "Globals.h"
#include "ModelProfile.h"
#include "SerialHttpFlash.h"
#include "SmallJobs.h"
#include "TcpHttpFlash.h"
#include "kvtest.h"

#include <QAction>

void TForm1::ButtonPingClick() {
  Ping(*this, BoxLink);
}

void TForm1::Bt_FlashEraseClick() {
  FlashErase(*this, BoxLink);
}

void TForm1::Bt_FlashClick() {
  if (ModelProfile.HttpMode) {
    // HTTP-mode models: the upload over TCP when the box answered on the network when it
    // entered HTTP mode, over the serial line otherwise.
    if (BoxLink.udp_mode)
      TcpHttpFlash(*this, *ComPort, TCP1);
    else
      SerialHttpFlash(*this, *ComPort);
    return;
  }
  doFlash(*this, BoxLink, true);
}

void TForm1::Bt_Flash2ndClick() {
  FlashSecondStage(*this, BoxLink);
}

void TForm1::Bt_BackupClick() {
  doDownload(*this, BoxLink);
}

// The button is never shown or enabled.
void TForm1::Bt_FlashBMonClick() {}

void TForm1::KVRecoverbadsectorsClick() {
  const bool checked = ToggleRecoverBadSectors(*this, RecoverBadSectors != 0);
  // The item shows the option's state as its check mark.
  KVRecoverbadsectors->setCheckable(true);
  KVRecoverbadsectors->setChecked(checked);
}
