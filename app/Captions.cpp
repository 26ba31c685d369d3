// The window's texts in the current language, and the Language menu.
#include "main.h"

#include "mylocales.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {
QString Framed(int number, const char *english) {
  return QLatin1Char(' ') + LocalText(number, QLatin1String(english)) + QLatin1Char(' ');
}
} // namespace

void TForm1::SetCaptions() {
  const std::array<QAction *, 6> languages{English1, German1,  Norwegian1,
                                           Turkish1, Spanish1, Portugese1};
  for (size_t i = 0; i < languages.size(); ++i)
    languages[i]->setChecked(i == LanguageIndex);

  // The button names what a click does, so while a connection is open it offers Disconnect.
  Bt_StartStop->setText(StartStopTag == 0 ? LocalText(1, QStringLiteral("Connect"))
                                          : LocalText(2, QStringLiteral("Disconnect")));
  GB_Serial->setTitle(Framed(35, "Serial"));
  Label3->setText(QLatin1Char(' ') + LocalText(36, QStringLiteral("Port:")));
  CB_UseNet->setText(LocalText(37, QStringLiteral("Use Network ")));
  Label1->setText(LocalText(38, QStringLiteral("Local IP (PC):")));
  Label2->setText(LocalText(39, QStringLiteral("Remote IP (Box):")));
  Label6->setText(LocalText(40, QStringLiteral("select one:")));
  GroupBox3->setTitle(Framed(41, "Progress"));
  Label4->setText(LocalText(42, QStringLiteral("Act.:")));
  Label5->setText(LocalText(43, QStringLiteral("Status:")));
  Bt_FlashErase->setText(LocalText(44, QStringLiteral("Flash Erase")));
  Bt_Flash->setText(LocalText(45, QStringLiteral("Flash")));
  Bt_Exit->setText(LocalText(46, QStringLiteral("Exit")));
  GroupBox2->setTitle(Framed(47, "Command"));

  Datei1->setTitle(LocalText(50, QStringLiteral("&File")));
  Exit1->setText(LocalText(51, QStringLiteral("E&xit")));
  Language1->setTitle(LocalText(52, QStringLiteral("&Language")));
  Extras1->setTitle(LocalText(85, QStringLiteral("&Extras")));
  English1->setText(LocalText(53, QStringLiteral("&English")));
  German1->setText(LocalText(54, QStringLiteral("&German")));
  Norwegian1->setText(LocalText(5, QStringLiteral("&Norwegian")));
  Turkish1->setText(LocalText(74, QStringLiteral("&Turkish")));
  Spanish1->setText(LocalText(75, QStringLiteral("&Spanish")));
  Portugese1->setText(LocalText(84, QStringLiteral("&Portugese")));
  KV43->setTitle(LocalText(86, QStringLiteral("kv14,kv12,kv43,kv52,kv51,kv54,kv53,kv55")));
  KVRecoverbadsectors->setText(LocalText(87, QStringLiteral("recover bad sectors")));
  FitLabels();
}

void TForm1::SelectLanguage(int index) {
  // Only the texts change; the choice is saved with the other settings when the window closes.
  LanguageIndex = uint8_t(index);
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
