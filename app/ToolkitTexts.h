#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialogs) in the window's
// language, from Qt's translation files. There are none for Norwegian Bokmål and none for
// European Portuguese: Norwegian uses Nynorsk, Portuguese Brazilian Portuguese, the nearest.

#include <QString>
#include <QStringList>
#include <QTranslator>

namespace kelvaup::app {

// The name Qt gives the language's translation ("de", "nn", "pt_BR"), or an empty text for a
// language Qt speaks without one (English).
QString QtLanguageOf(int languageIndex);

// Where the translation files are looked for: the installed Qt's translations folder (qt.conf
// names it in the Windows zip), then a "translations" folder beside the program.
QStringList QtTranslationFolders();

// The translation in use; it leaves the application with the object (QTranslator's end).
class ToolkitTexts {
public:
  // Puts Qt's texts in the language; a language without a file found leaves them English.
  // Returns whether a translation is in use.
  bool use(int languageIndex);

private:
  QTranslator translator;
};

} // namespace kelvaup::app
