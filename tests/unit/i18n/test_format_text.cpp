// Catalogue texts filled with their arguments, as the original formatting routine does for the
// placeholders the catalogue uses.
#include "i18n/FormatText.h"

#include <gtest/gtest.h>

using namespace kelvaup::i18n;

TEST(FormatText, FillsPlaceholdersInOrder) {
  struct Case {
    QString format;
    QVariantList args;
    QString expected;
  };
  // In %2.2u the precision is a minimum number of digits: 3 becomes "03", while 125 keeps all its
  // digits. An argument without a placeholder is ignored, and a placeholder without an argument
  // yields nothing, so "missing %s and %d" with one argument ends in a blank.
  const Case cases[] = {
      {"ERROR %s, upload aborted!", {QStringLiteral("x")}, "ERROR x, upload aborted!"},
      {"FEIL. Opplasting avbrutt!", {QStringLiteral("x")}, "FEIL. Opplasting avbrutt!"},
      {"flash-copy failed (RC=%d), box", {-7}, "flash-copy failed (RC=-7), box"},
      {"uploading (%u kb/s)", {123u}, "uploading (123 kb/s)"},
      {"approx. %2.2u minutes and %2.2u seconds left",
       {3u, 7u},
       "approx. 03 minutes and 07 seconds left"},
      {"approx. %2.2u minutes", {125u}, "approx. 125 minutes"},
      {"100%% done %s", {QStringLiteral("ok")}, "100% done ok"},
      {"missing %s and %d", {QStringLiteral("one")}, "missing one and "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format.toStdString();
}

TEST(FormatText, FieldWidthsStayShortWhateverTheTextAsks) {
  // The one-digit 5 comes out 32 characters long, whether the huge number stands as width or as
  // precision, so both are capped before any padding is made.
  EXPECT_EQ(FormatText(QStringLiteral("%1880677849.2u"), {5u}).size(), 32);
  EXPECT_EQ(FormatText(QStringLiteral("%2.1880677849u"), {5u}).size(), 32);
}

// A translation may leave out later arguments but never change or add one.
TEST(FormatText, TranslationKeepsThePlaceholdersOfItsEnglishRow) {
  struct Case {
    const char *translation;
    const char *english;
    bool keeps;
  };
  // The whole placeholder counts, not just its letter: a changed width is refused although both
  // sides end in u. %% takes no argument and so does not count as an added one, which lets "100%%
  // %s" pass for "%s done".
  const Case cases[] = {
      {"FEIL %s avbrutt", "ERROR %s, upload aborted!", true},
      {"FEIL. Opplasting avbrutt!", "ERROR %s, upload aborted!", true},
      {"%2.2u min %2.2u s", "approx. %2.2u minutes and %2.2u seconds left", true},
      {"%2.2u min", "approx. %2.2u minutes and %2.2u seconds left", true},
      {"100%% %s", "%s done", true},
      {"FEIL %d", "ERROR %s, upload aborted!", false},
      {"%1880677849.2u", "approx. %2.2u minutes", false},
      {"%s %s", "%s", false},
      {"%s", "no argument", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KeepsPlaceholders(QString::fromUtf8(c.translation), QString::fromUtf8(c.english)),
              c.keeps)
        << c.translation;
}
