// LoadSettings and SaveSettings: the window's string values (the design's five and the log
// detail), and the station's choices.
#include "app/Settings.h"
#include "app/StationView.h"
#include "app/main.h"

#include "i18n/mylocales.h"
#include "session/BoxSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>

namespace kelvaup::app {

using i18n::kLanguageCount;
using i18n::LanguageIndex;
using i18n::Locales;

namespace {

// A missing key gives an invalid QVariant, whose string is empty, so callers test for missing and
// empty in one go.
QString ReadValue(const QSettings &settings, const char *name) {
  return settings.value(QLatin1String(name)).toString();
}

} // namespace

void TForm1::LoadSettings() {
  // Reading does not create the file; a value that is missing or empty leaves its control alone.
  const QSettings settings{QLatin1String(kSettingsOrganization),
                           QLatin1String(kSettingsApplication)};
  if (const QString port = ReadValue(settings, "ComPort"); !port.isEmpty())
    ComComboBox1->setCurrentIndex(
        ComComboBox1->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive));
  if (const QString useNet = ReadValue(settings, "UseNetwork"); !useNet.isEmpty())
    CB_UseNet->setChecked(useNet == QLatin1String("True"));
  if (const QString pcIp = ReadValue(settings, "PCIP"); !pcIp.isEmpty())
    PcIP->setText(pcIp);
  if (const QString boxIp = ReadValue(settings, "BoxIP"); !boxIp.isEmpty())
    BoxIP->setText(boxIp);

  OnlyChanged1->setChecked(ReadValue(settings, "OnlyChanged") == QLatin1String("True"));
  Session->Box.onlyChanged = OnlyChanged1->isChecked();

  bool isLevel = false;
  const int logDetail = ReadValue(settings, "LogDetail").toInt(&isLevel);
  if (isLevel && logDetail >= 0 && logDetail <= 4)
    SetLogDetail(logDetail);

  LanguageIndex = 0;
  const QString language = ReadValue(settings, "Language");
  for (int i = 0; i < kLanguageCount && !language.isEmpty(); ++i)
    if (Locales[size_t(i)][0] == language)
      LanguageIndex = uint8_t(i);
}

void TForm1::SaveSettings() {
  QSettings settings{QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication)};
  settings.setValue(QStringLiteral("ComPort"), ComComboBox1->currentText());
  settings.setValue(QStringLiteral("UseNetwork"),
                    CB_UseNet->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
  settings.setValue(QStringLiteral("PCIP"), PcIP->text());
  settings.setValue(QStringLiteral("BoxIP"), BoxIP->text());
  settings.setValue(QStringLiteral("Language"), Locales[LanguageIndex][0]);
  settings.setValue(QStringLiteral("LogDetail"), QString::number(LogLevel));
  settings.setValue(QStringLiteral("OnlyChanged"),
                    OnlyChanged1->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
  settings.sync();
}

void StationView::LoadSettings() {
  const QSettings settings{QLatin1String(kSettingsOrganization),
                           QLatin1String(kStationSettingsApplication)};
  // Ticks go with the ports' names: the list may have changed since.
  const QStringList ticked = settings.value(QStringLiteral("Ports")).toStringList();
  for (int row = 0; row < Rows->rowCount(); ++row)
    if (ticked.contains(Rows->item(row, Port)->text()))
      Rows->item(row, Port)->setCheckState(Qt::Checked);
  const QString job = ReadValue(settings, "Job");
  (job == QLatin1String("backup")   ? BackupChoice
   : job == QLatin1String("verify") ? VerifyChoice
                                    : FlashChoice)
      ->setChecked(true);
  EraseRest->setChecked(ReadValue(settings, "EraseRest") == QLatin1String("True"));
  OnlyChanged->setChecked(ReadValue(settings, "OnlyChanged") == QLatin1String("True"));
  for (const auto &[name, edit] :
       {std::pair{"Image", ImagePath}, std::pair{"BackupFolder", BackupFolder},
        std::pair{"Record", RecordPath}, std::pair{"Order", OrderName}})
    if (const QString value = ReadValue(settings, name); !value.isEmpty())
      edit->setText(value);
  Copies->setValue(ReadValue(settings, "Copies").toInt()); // 0 when missing or no number
}

void StationView::SaveSettings() const {
  // A locked station's choices are its job's: the station's own stay as they were.
  if (locked_)
    return;
  QSettings settings{QLatin1String(kSettingsOrganization),
                     QLatin1String(kStationSettingsApplication)};
  QStringList ticked;
  for (int row = 0; row < Rows->rowCount(); ++row)
    if (Rows->item(row, Port)->checkState() == Qt::Checked)
      ticked << Rows->item(row, Port)->text();
  settings.setValue(QStringLiteral("Ports"), ticked);
  settings.setValue(QStringLiteral("Job"), JobCommand());
  settings.setValue(QStringLiteral("Image"), ImagePath->text());
  settings.setValue(QStringLiteral("BackupFolder"), BackupFolder->text());
  for (const auto &[name, tick] :
       {std::pair{"EraseRest", EraseRest}, std::pair{"OnlyChanged", OnlyChanged}})
    settings.setValue(QLatin1String(name),
                      tick->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
  settings.setValue(QStringLiteral("Record"), RecordPath->text());
  settings.setValue(QStringLiteral("Copies"), QString::number(Copies->value()));
  settings.setValue(QStringLiteral("Order"), OrderName->text());
  settings.sync();
}

} // namespace kelvaup::app
