// The window's texts in the current language, and the Language menu.
#include "app/main.h"

#include "app/StationView.h"

#include "i18n/Messages.h"
#include "i18n/mylocales.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace kelvaup::app {

using i18n::LanguageIndex;
using i18n::Msg;
using i18n::Text;

namespace {
// Group titles are set into the frame's top line, so a space on either side keeps that line off
// the letters.
QString Framed(Msg message) {
  return QLatin1Char(' ') + Text(message) + QLatin1Char(' ');
}
} // namespace

void TForm1::SetCaptions() {
  const std::array<QAction *, 6> languages{English1, German1,  Norwegian1,
                                           Turkish1, Spanish1, Portugese1};
  for (size_t i = 0; i < languages.size(); ++i)
    languages[i]->setChecked(i == LanguageIndex);

  // The button names what a click does, so while a connection is open it offers Disconnect.
  Bt_StartStop->setText(StartStopTag == 0 ? Text(Msg::Connect) : Text(Msg::Disconnect));
  GB_Serial->setTitle(Framed(Msg::GroupSerial));
  Label3->setText(QLatin1Char(' ') + Text(Msg::LabelPort));
  CB_UseNet->setText(Text(Msg::UseNetwork));
  Label1->setText(Text(Msg::LabelLocalIp));
  Label2->setText(Text(Msg::LabelRemoteIp));
  Label6->setText(Text(Msg::LabelSelectOne));
  GroupBox3->setTitle(Framed(Msg::GroupProgress));
  Label4->setText(Text(Msg::LabelActivity));
  Label5->setText(Text(Msg::LabelStatus));
  Bt_FlashErase->setText(Text(Msg::ButtonFlashErase));
  Bt_Flash->setText(Text(Msg::ButtonFlash));
  Bt_Exit->setText(Text(Msg::ButtonExit));
  GroupBox2->setTitle(Framed(Msg::GroupCommand));

  Datei1->setTitle(Text(Msg::MenuFile));
  Exit1->setText(Text(Msg::MenuExit));
  Language1->setTitle(Text(Msg::MenuLanguage));
  Extras1->setTitle(Text(Msg::MenuExtras));
  English1->setText(Text(Msg::MenuEnglish));
  German1->setText(Text(Msg::MenuGerman));
  Norwegian1->setText(Text(Msg::MenuNorwegian));
  Turkish1->setText(Text(Msg::MenuTurkish));
  Spanish1->setText(Text(Msg::MenuSpanish));
  Portugese1->setText(Text(Msg::MenuPortuguese));
  KV43->setTitle(Text(Msg::MenuRecoveryModels));
  KVRecoverbadsectors->setText(Text(Msg::MenuRecoverBadSectors));
  LogDetail1->setTitle(Text(Msg::MenuLogDetail));
  Station1->setText(Text(Msg::MenuStation));
  OnlyChanged1->setText(Text(Msg::MenuOnlyChanged));
  Compare1->setText(Text(Msg::MenuCompare));
  if (Station)
    Station->SetCaptions();
  FitControls();
}

void TForm1::SelectLanguage(int index) {
  // Only the texts change; the choice is saved with the other settings when the window closes.
  LanguageIndex = uint8_t(index);
  QtTexts.use(index);
  SetCaptions();
}

void TForm1::English1Click() {
  SelectLanguage(0);
}
void TForm1::German1Click() {
  SelectLanguage(1);
}
void TForm1::Norwegian1Click() {
  SelectLanguage(2);
}
void TForm1::Turkish1Click() {
  SelectLanguage(3);
}
void TForm1::Spanish1Click() {
  SelectLanguage(4);
}
void TForm1::Portugese1Click() {
  SelectLanguage(5);
}

} // namespace kelvaup::app
