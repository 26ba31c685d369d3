#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialogs) in the window's
// language, from Qt's translation files. There are none for Norwegian Bokmål and none for
// European Portuguese: Norwegian uses Nynorsk, Portuguese Brazilian Portuguese, the nearest.

#include <QString>
#include <QTranslator>

namespace kelvaup::app {

// Where the translation files are: the installed Qt's translations folder (in the Windows zip,
// bin\translations, which its qt.conf names).
QString QtTranslationFolder();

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
