#include "app/ToolkitTexts.h"

#include "i18n/mylocales.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <array>

namespace kelvaup::app {

QString QtLanguageOf(int languageIndex) {
  // In the order of the program's languages: English, German, Norwegian, Turkish, Spanish,
  // Portuguese.
  using Names = std::array<const char *, i18n::kLanguageCount>;
  static const Names kQtLanguages{"", "de", "nn", "tr", "es", "pt_BR"};
  if (languageIndex < 0 || languageIndex >= int(kQtLanguages.size()))
    return {};
  return QLatin1String(kQtLanguages[size_t(languageIndex)]);
}

QStringList QtTranslationFolders() {
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}

bool ToolkitTexts::use(int languageIndex) {
  QCoreApplication::removeTranslator(&translator);
  const QString language = QtLanguageOf(languageIndex);
  if (language.isEmpty())
    return false;
  for (const QString &folder : QtTranslationFolders())
    if (translator.load(QStringLiteral("qtbase_") + language, folder))
      return QCoreApplication::installTranslator(&translator);
  return false;
}

} // namespace kelvaup::app
