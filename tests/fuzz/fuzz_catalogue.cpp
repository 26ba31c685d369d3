// The catalogue reader and the rule that keeps a translated row: the input is a language's
// file, read as a translation of the compiled-in English catalogue, and every row read is
// filled with arguments as the program fills it.
//
// Input: the catalogue file.
#include "tests/fuzz/FuzzTarget.h"

#include "i18n/CatalogueFile.h"
#include "i18n/FormatText.h"
#include "i18n/mylocales.h"

#include <QVariant>

#include <limits>

using namespace kelvaup::i18n;

namespace {

const QString kName = QStringLiteral("fuzz.txt");
// The widest a filled placeholder can be: a field width or precision is bounded by 32, and a
// 64-bit number with its sign has 20 characters.
constexpr qsizetype kMaxFilled = 33;

const std::array<QString, kRowCount> &EnglishRows() {
  static const std::array<QString, kRowCount> rows = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    InitLocales();
    return Locales[0];
  }();
  return rows;
}

// Arguments of the kinds the placeholders ask for, as wide as such arguments come.
QVariantList ArgumentsFor(const QStringList &placeholders) {
  QVariantList args;
  for (const QString &p : placeholders) {
    if (p.endsWith(QLatin1Char('s')))
      args << QStringLiteral("argument");
    else if (p.endsWith(QLatin1Char('d')))
      args << std::numeric_limits<qlonglong>::min();
    else
      args << std::numeric_limits<qulonglong>::max();
  }
  return args;
}

void CheckFilled(const QString &text, const QStringList &argumentsOf) {
  const QStringList placeholders = Placeholders(text);
  const QString filled = FormatText(text, ArgumentsFor(argumentsOf));
  FUZZ_CHECK(filled.size() <= text.size() + kMaxFilled * placeholders.size());
}

void CheckFile(const CatalogueFile &file, QByteArrayView bytes) {
  const qsizetype lines = bytes.count('\n') + 1;
  for (const QString &error : file.errors) {
    FUZZ_CHECK(error.startsWith(kName + QLatin1Char(':')));
    FUZZ_CHECK(error.section(QLatin1Char(':'), 1, 1).toLongLong() <= lines);
  }
  for (const QString &row : file.rows)
    for (const QChar c : row)
      FUZZ_CHECK(c.unicode() >= 0x20 || c == u'\r' || c == u'\n' || c == u'\t');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const CatalogueFile file = ParseCatalogue(bytes, kName);
  CheckFile(file, bytes);

  TMyLocales locales;
  locales[0] = EnglishRows();
  locales[1] = file.rows;
  DropMismatchedRows(locales);
  for (int row = 0; row < kRowCount; ++row) {
    const QString &english = locales[0][size_t(row)];
    const QString &kept = locales[1][size_t(row)];
    CheckFilled(file.rows[size_t(row)], Placeholders(file.rows[size_t(row)]));
    if (kept.isEmpty() || english.isEmpty())
      continue;
    // A kept row fills the first of the English row's arguments the same way.
    const QStringList own = Placeholders(kept);
    const QStringList original = Placeholders(english);
    FUZZ_CHECK(own.size() <= original.size() && own == original.mid(0, own.size()));
    CheckFilled(kept, original);
  }
  return 0;
}
