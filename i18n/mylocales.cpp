#include "i18n/mylocales.h"

#include "i18n/CatalogueFile.h"
#include "i18n/FormatText.h"

#include <QtGlobal>

namespace kelvaup::i18n {

TMyLocales Locales;
uint8_t LanguageIndex = 0;

void InitLocales() {
  Locales = {};
  for (int language = 0; language < kLanguageCount; ++language) {
    CatalogueFile file = ReadCatalogue(CataloguePath(language));
    // The files are compiled in and checked by the tests; should one still be damaged, the
    // rows it does hold are used and the callers' English defaults stand in for the rest.
    for (const QString &error : std::as_const(file.errors))
      qWarning("message catalogue: %s", qUtf8Printable(error));
    Locales[language] = std::move(file.rows);
  }
  for (const int number : kMessageNumbers)
    if (number >= kFirstOwnRow)
      Locales[0][size_t(number)] = EnglishText(static_cast<Msg>(number));
  DropMismatchedRows(Locales);
}

void DropMismatchedRows(TMyLocales &locales) {
  for (int language = 1; language < kLanguageCount; ++language)
    for (int row = 0; row < kRowCount; ++row) {
      QString &text = locales[language][row];
      const QString &english = locales[0][row];
      if (!text.isEmpty() && !english.isEmpty() && !KeepsPlaceholders(text, english)) {
        qWarning("message catalogue: language %d row %d: placeholders differ from English",
                 language, row);
        text.clear();
      }
    }
}

QLocale LanguageLocale() {
  static const std::array<QLocale, kLanguageCount> locales{
      QLocale(QLocale::English, QLocale::UnitedStates),
      QLocale(QLocale::German, QLocale::Germany),
      QLocale(QLocale::NorwegianBokmal, QLocale::Norway),
      QLocale(QLocale::Turkish, QLocale::Turkey),
      QLocale(QLocale::Spanish, QLocale::Spain),
      QLocale(QLocale::Portuguese, QLocale::Brazil)};
  return locales[LanguageIndex < kLanguageCount ? LanguageIndex : 0];
}

QString LocalText(int number, const QString &defaultText) {
  if (LanguageIndex >= kLanguageCount || number < 0 || number >= kRowCount)
    return defaultText;
  const QString &text = Locales[LanguageIndex][number];
  return text.isEmpty() ? defaultText : text;
}

} // namespace kelvaup::i18n
