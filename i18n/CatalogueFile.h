#pragma once
// Reading one language's catalogue file. The format is kept simple for translators:
//   NN<TAB>text      one row, NN its number: two or three digits (07, 42, 105)
//   # ...            comment; blank lines are ignored too
// In the text, \r \n \t and \\ stand for carriage return, line feed, tab and backslash.
// The file is UTF-8; a byte-order mark and CRLF line ends (as Windows editors write them) are
// accepted. Every other deviation (a number past the last message's too) is an error naming the
// file and line, so a translator's slip is caught by the tests instead of turning into a silently
// missing row.

#include "i18n/mylocales.h"

#include <QByteArrayView>
#include <QStringList>

namespace kelvaup::i18n {

struct CatalogueFile {
  std::array<QString, kRowCount> rows; // empty text = no row
  QStringList errors;                  // "name:line: problem"
};

CatalogueFile ParseCatalogue(QByteArrayView bytes, const QString &name);
CatalogueFile ReadCatalogue(const QString &path);
// Where the compiled-in file of a language lives (languages in LanguageIndex order).
QString CataloguePath(int language);

} // namespace kelvaup::i18n
