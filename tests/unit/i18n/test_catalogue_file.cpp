// The catalogue file format: what a translator may write, and that every slip is reported.
#include "i18n/CatalogueFile.h"

#include <gtest/gtest.h>

using namespace kelvaup::i18n;

TEST(CatalogueFile, ReadsRowsEscapesCommentsBomAndCrlf) {
  const QByteArray input = "\xEF\xBB\xBF# comment\r\n"
                           "\r\n"
                           "04\tline one\\r\\nline two\\tend\\\\ \r\n"
                           "37\tUse Network \n"
                           "01\tBa\xC4\x9Flan\n"
                           "105\tthree digits\n"
                           "99\tno final newline";
  const CatalogueFile file = ParseCatalogue(input, "t.txt");
  EXPECT_TRUE(file.errors.isEmpty()) << file.errors.join('\n').toStdString();
  EXPECT_EQ(file.rows[4], QStringLiteral("line one\r\nline two\tend\\ "));
  EXPECT_EQ(file.rows[37], QStringLiteral("Use Network "));
  EXPECT_EQ(file.rows[1], QString::fromUtf8("Ba\xC4\x9Flan"));
  EXPECT_EQ(file.rows[105], QStringLiteral("three digits"));
  EXPECT_EQ(file.rows[99], QStringLiteral("no final newline"));
  for (int row : {0, 2, 3, 5, 10, 98})
    EXPECT_TRUE(file.rows[row].isEmpty()) << row;
}

TEST(CatalogueFile, MalformedLineIsReportedWithItsLineAndTheRestStillLoads) {
  struct Case {
    const char *what;
    QByteArray input;
    int line;
    const char *problem;
  };
  const Case cases[] = {
      {"one-digit number", "1\tConnect", 1, "row number of two or three digits"},
      {"four-digit number", "0001\tConnect", 1, "row number of two or three digits"},
      {"blank instead of tab", "01 Connect", 1, "row number of two or three digits"},
      {"letter in number", "0a\tConnect", 1, "row number of two or three digits"},
      {"sign in number", "+1\tConnect", 1, "row number of two or three digits"},
      {"number only", "01", 1, "row number of two or three digits"},
      {"past the last message", QByteArray::number(kRowCount) + "\tx", 1, "past the last message"},
      {"empty text", "00\tENG\n01\t", 2, "row 1 has no text"},
      {"row twice", "01\tA\n\n01\tB", 3, "row 1 already given on line 1"},
      {"row twice, once with a leading zero", "91\tA\n091\tB", 2, "row 91 already given on line 1"},
      {"unknown escape", "01\ta\\qb", 1, "unknown escape \\q"},
      {"dangling backslash", "01\tab\\", 1, "backslash at the end"},
      {"raw tab in text", "01\ta\tb", 1, "control character U+0009"},
      {"stray carriage return", "01\ta\rb", 1, "control character U+000d"},
      {"invalid UTF-8", "01\t\xC3(", 1, "not valid UTF-8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CatalogueFile file = ParseCatalogue(c.input + "\n99\tlast\n", "t.txt");
    ASSERT_EQ(file.errors.size(), 1) << file.errors.join('\n').toStdString();
    const QString error = file.errors.first();
    EXPECT_TRUE(error.startsWith(QStringLiteral("t.txt:%1: ").arg(c.line))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.problem))) << error.toStdString();
    EXPECT_EQ(file.rows[99], QStringLiteral("last"));
  }
}

TEST(CatalogueFile, MissingFileIsAnErrorNamingIt) {
  const CatalogueFile file = ReadCatalogue(":/i18n/xyz.txt");
  ASSERT_EQ(file.errors.size(), 1);
  EXPECT_TRUE(file.errors.first().startsWith(":/i18n/xyz.txt: cannot open"));
}

TEST(CatalogueFile, EveryCompiledInFileIsWellFormed) {
  // Takes the files through the same reader, so a slip in a shipped translation fails here with
  // its line.
  for (int language = 0; language < kLanguageCount; ++language) {
    const CatalogueFile file = ReadCatalogue(CataloguePath(language));
    EXPECT_TRUE(file.errors.isEmpty()) << file.errors.join('\n').toStdString();
  }
}
