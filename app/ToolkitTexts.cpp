#include "app/ToolkitTexts.h"

#include "i18n/mylocales.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <array>

namespace kelvaup::app {

namespace {

// The name Qt gives the language's translation ("de", "nn", "pt_BR"), or an empty text for a
// language Qt speaks without one (English).
QString QtLanguageOf(int languageIndex) {
  // In the order of the program's languages: English, German, Norwegian, Turkish, Spanish,
  // Portuguese.
  using Names = std::array<const char *, i18n::kLanguageCount>;
  static const Names kQtLanguages{"", "de", "nn", "tr", "es", "pt_BR"};
  if (languageIndex < 0 || languageIndex >= int(kQtLanguages.size()))
    return {};
  return QLatin1String(kQtLanguages[size_t(languageIndex)]);
}

} // namespace

QString QtTranslationFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool ToolkitTexts::use(int languageIndex) {
  QCoreApplication::removeTranslator(&translator);
  const QString language = QtLanguageOf(languageIndex);
  if (language.isEmpty())
    return false;
  return translator.load(QStringLiteral("qtbase_") + language, QtTranslationFolder()) &&
         QCoreApplication::installTranslator(&translator);
}

} // namespace kelvaup::app
