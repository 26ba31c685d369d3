// The catalogue as the program sees it: which rows each language has, what LocalText returns,
// and that translations keep what the callers rely on (placeholders, line breaks, accelerators).
#include "i18n/CatalogueFile.h"
#include "i18n/Messages.h"
#include "i18n/mylocales.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <ostream>
#include <set>

using namespace kelvaup::i18n;

namespace {

// The values are the first index into Locales, in the same order as the language codes in row 0.
// The enum is unscoped so that they convert to an index or a loop start without a cast.
enum Language : uint8_t { English, German, Norwegian, Turkish, Spanish, Portuguese };

// Locales is filled once for the whole suite and only read by the tests. LanguageIndex is global
// and changed by several of them, so it goes back to English after each test, also after one that
// left early through an ASSERT.
class Catalogue : public testing::Test {
protected:
  static void SetUpTestSuite() { InitLocales(); }
  void TearDown() override { LanguageIndex = English; }
};

// Both ends are included: rows(0, 90, {6, 70}) is 91 numbers less two, the 89 rows of English.
std::set<int> rows(int first, int last, const std::set<int> &except = {}) {
  std::set<int> out;
  for (int row = first; row <= last; ++row)
    if (!except.contains(row))
      out.insert(row);
  return out;
}

// What a caller relies on when it formats or shows a row.
struct Layout {
  QStringList placeholders;
  qsizetype lineBreaks = 0;
  qsizetype accelerators = 0;
  QString leadingBlank, trailingBlank;
  bool operator==(const Layout &) const = default;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of Layout.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Layout &l, std::ostream *os) {
  *os << "placeholders [" << l.placeholders.join(' ').toStdString() << "] line breaks "
      << l.lineBreaks << " accelerators " << l.accelerators << " leading '"
      << l.leadingBlank.toStdString() << "' trailing '" << l.trailingBlank.toStdString() << "'";
}

Layout layoutOf(const QString &text) {
  // The %% branch comes first, so "100%% %s" gives the two pieces "%%" and "%s", and "%2.2u" is
  // captured whole. A blank is a valid flag here: a lone percent sign before a word, as in "5%
  // done", would be taken for the placeholder "% d".
  static const QRegularExpression placeholder(R"(%(%|[-+ #0]*\d*(\.\d+)?[a-zA-Z]))");
  // Both patterns also match nothing, so captured() is an empty string for a text without edge
  // blanks. Line breaks at the edges count as blanks too.
  static const QRegularExpression leading(R"(^\s*)"), trailing(R"(\s*$)");
  Layout layout;
  for (const auto &match : placeholder.globalMatch(text))
    layout.placeholders << match.captured();
  layout.lineBreaks = text.count(QStringLiteral("\r\n"));
  // Counts every ampersand, so a doubled one adds two.
  layout.accelerators = text.count(u'&');
  layout.leadingBlank = leading.match(text).captured();
  layout.trailingBlank = trailing.match(text).captured();
  return layout;
}

} // namespace

// The original rows keep the gaps they came with.
TEST_F(Catalogue, OriginalRowsPresentAndRowsEqualToEnglishPerLanguage) {
  struct Expected {
    Language language;
    size_t count;
    std::set<int> present, sameAsEnglish;
  };
  const Expected table[] = {
      {English, 89, rows(0, 90, {6, 70}), {}},
      {German, 91, rows(0, 90), {43, 85, 86}},
      {Norwegian, 82, rows(0, 83, {6, 70}), {13, 36, 42, 43, 44, 45, 47, 74, 75}},
      {Turkish, 74, rows(0, 75, {6, 70}), {5, 53, 54, 74, 75}},
      {Spanish, 74, rows(0, 75, {6, 70}), rows(0, 75, {0, 6, 19, 49, 70})},
      {Portuguese, 83, rows(0, 84, {6, 70}), {5, 35, 42, 45, 53, 54, 74, 75, 84}},
  };
  for (const Expected &e : table) {
    SCOPED_TRACE(testing::Message() << "language " << int(e.language));
    std::set<int> present, sameAsEnglish;
    for (int row = 0; row < kFirstOwnRow; ++row) {
      const QString &text = Locales[e.language][row];
      if (text.isEmpty())
        continue;
      present.insert(row);
      if (e.language != English && text == Locales[English][row])
        sameAsEnglish.insert(row);
    }
    EXPECT_EQ(present.size(), e.count);
    EXPECT_EQ(present, e.present);
    EXPECT_EQ(sameAsEnglish, e.sameAsEnglish);
  }
}

TEST_F(Catalogue, CodesAndTheRowsQuotedInEveryLanguage) {
  struct Row {
    int number;
    std::array<const char *, kLanguageCount> text;
  };
  const Row table[] = {
      {0, {"ENG", "GER", "NOR", "TUR", "SPA", "POR"}},
      {1, {"Connect", "Verbinden", "Koble til", "Ba\xC4\x9Flan", "Connect", "Ligar"}},
      {19,
       {"ERROR %s, upload aborted!", "FEHLER %s, Upload abgebrochen!", "FEIL. Opplasting avbrutt!",
        "HATA, y\xC3\xBCkleme durduruldu!", "ERROR, upload aborted!",
        "ERRO %s, carregamento falhou!"}},
  };
  for (const Row &row : table)
    for (int language = 0; language < kLanguageCount; ++language)
      EXPECT_EQ(Locales[language][row.number], QString::fromUtf8(row.text[language]))
          << "row " << row.number << " language " << language;
}

TEST_F(Catalogue, LocalTextGivesTheRowOrTheCallersDefault) {
  struct Case {
    uint8_t language;
    int number;
    const char *defaultText, *expected;
  };
  const Case cases[] = {
      {English, 70, "Backup saved", "Backup saved"},
      {German, 70, "Backup saved", "Sicherung gespeichert"},
      {English, 84, "&Portugese", "&Portuguese"},
      {German, 84, "&Portugese", "&Portugisisch"},
      {Norwegian, 84, "&Portugese", "&Portugese"},
      {Turkish, 84, "&Portugese", "&Portugese"},
      {Spanish, 84, "&Portugese", "&Portugese"},
      {Portuguese, 84, "&Portugese", "&Portuguese"},
      {Spanish, 1, "Connect", "Connect"},
      {Spanish, 19, "ERROR %s, upload aborted!", "ERROR, upload aborted!"},
      {German, 1, "Connect", "Verbinden"},
      {German, 41, "Progress", "Fortschritt"},
      {German, 6, "-", "VOID"},
      {English, 6, "-", "-"},
      {Turkish, 1, "Connect", "Ba\xC4\x9Flan"},
      {English, 37, "-", "Use Network "},
      {English, 4, "-",
       "There is something alive with the ip %s\r\nin your network which is not a Kelvabox.\r\n"
       "KelvaUP may not work properly."},
      // Our own messages: English from Messages.h, whatever the caller passes, and their rows.
      {English, 110, "-", "file %s: %s"},
      {German, 99, "disconnected", "getrennt"},
      {Spanish, 105, "cancelled", "cancelado"},
      {German, kRowCount, "beyond the last row", "beyond the last row"},
      {German, -1, "negative", "negative"},
      {kLanguageCount, 1, "no such language", "no such language"},
  };
  for (const Case &c : cases) {
    LanguageIndex = c.language;
    EXPECT_EQ(LocalText(c.number, QString::fromUtf8(c.defaultText)), QString::fromUtf8(c.expected))
        << "language " << int(c.language) << " number " << c.number;
  }
  const QString unbound = QStringLiteral("Unable to bind UDP port, attach aborted!");
  for (LanguageIndex = 0; LanguageIndex < kLanguageCount; ++LanguageIndex)
    EXPECT_EQ(LocalText(9999, unbound), unbound) << "language " << int(LanguageIndex);
}

TEST_F(Catalogue, TranslationsKeepPlaceholdersLineBreaksAcceleratorsAndEdgeBlanks) {
  // These translations leave out the English row's argument; the caller still passes it.
  const std::set<std::pair<int, int>> dropsPlaceholders = {
      {Norwegian, 19}, {Turkish, 19}, {Spanish, 19}};
  int compared = 0;
  for (int language = German; language < kLanguageCount; ++language)
    for (int row = 0; row < kRowCount; ++row) {
      const QString &english = Locales[English][row], &text = Locales[language][row];
      // Rows 6 and 70 exist in German alone and have no English layout to be measured against.
      if (english.isEmpty() || text.isEmpty())
        continue;
      // The English row sets the whole layout. For the exceptions only the placeholders are
      // cleared, so their line breaks, accelerators and edge blanks are still compared.
      Layout expected = layoutOf(english);
      if (dropsPlaceholders.contains({language, row}))
        expected.placeholders.clear();
      EXPECT_EQ(layoutOf(text), expected) << "language " << language << " row " << row;
      ++compared;
    }
  // Guards against passing without a single comparison, as would happen if the tables were empty.
  EXPECT_GT(compared, 0);
}

// Every message of our own has its row in every language file, made for the same arguments and
// line breaks as the English text; that text is written once, in Messages.h, not in the English
// file. A row past the original ones that is no message's is a mistyped or stale number.
TEST_F(Catalogue, EveryOwnMessageHasItsRowInEveryLanguage) {
  std::set<int> own;
  for (const int number : kMessageNumbers)
    if (number >= kFirstOwnRow)
      own.insert(number);
  for (int language = English; language < kLanguageCount; ++language) {
    SCOPED_TRACE(testing::Message() << "language " << language);
    const CatalogueFile file = ReadCatalogue(CataloguePath(language));
    std::set<int> missing = language == English ? std::set<int>{} : own, stray;
    for (int row = kFirstOwnRow; row < kRowCount; ++row) {
      const QString &text = file.rows[size_t(row)];
      if (text.isEmpty())
        continue;
      if (language == English || !own.contains(row)) {
        stray.insert(row);
        continue;
      }
      missing.erase(row);
      const QString english = EnglishText(static_cast<Msg>(row));
      EXPECT_EQ(layoutOf(text), layoutOf(english)) << "row " << row;
      // A label or a unit of a word or two is often the same in both ("Start", "%u kB/s");
      // a longer row that is, was not translated.
      if (english.split(QLatin1Char(' ')).size() > 2) {
        EXPECT_NE(text, english) << "row " << row << " is not translated";
      }
    }
    EXPECT_EQ(missing, std::set<int>{}) << "rows missing";
    EXPECT_EQ(stray, std::set<int>{}) << "rows that should not be in the file";
  }
  for (const int number : own)
    EXPECT_EQ(Locales[English][size_t(number)], EnglishText(static_cast<Msg>(number)));
}

// The number of the message a shown text was made of, as kelvaup-cli's result event gives it.
TEST_F(Catalogue, MessageNumberOfAShownText) {
  struct Case {
    uint8_t language;
    QString shown;
    int number;
  };
  const Case cases[] = {
      {English, QStringLiteral("ERROR [the box stopped answering], upload aborted!"), 19},
      {English,
       QStringLiteral("Flashing failed (!!! flash write error), box will be unusable now!!"), 80},
      {English, QStringLiteral("cancelled"), 105},
      {English, QStringLiteral("Backup saved"), 70},
      {English, QStringLiteral("Box doesn't answer, attach aborted!"), 60},
      // A row's text inside another row's placeholder: the outer row.
      {English, QStringLiteral("Flash: failed (ERROR [cancelled], upload aborted!)"), 102},
      {English, QStringLiteral("no box was switched on within 5 seconds"), 0},
      {English, QString(), 0},
      {German, LocalText(62, {}), 62},
      {German, QStringLiteral("Backup saved"), 70}, // English text under another language
      {German, QStringLiteral("Gestoppt: noch nichts geschrieben"), 159},
  };
  for (const Case &c : cases) {
    LanguageIndex = c.language;
    EXPECT_EQ(MessageNumberOf(c.shown), c.number) << c.shown.toStdString();
  }
}
