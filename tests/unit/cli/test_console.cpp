// kelvaup-cli's text as a console meets it: the status line redrawn with or without escape
// codes (a console that takes none is played here, since Wine gives a program no console), and
// the bytes a pipe gets, in a language whose letters no ANSI code page has all of.
#include "cli/CliHost.h"
#include "cli/Console.h"
#include "i18n/Messages.h"
#include "i18n/mylocales.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

using namespace kelvaup::cli;

// Readable failures for QString comparisons.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// A console of a given mode that keeps what stderr was given.
class PlayedConsole final : public Console {
public:
  explicit PlayedConsole(bool escapeCodes) : escapeCodes_(escapeCodes) {}
  ConsoleMode mode(Stream) override { return {true, escapeCodes_}; }
  void write(Stream stream, const QString &text) override {
    if (stream == Stream::Err)
      err += text;
  }
  void writeBytes(Stream, const QByteArray &) override {}
  QString err;

private:
  bool escapeCodes_;
};

// The lines a console shows for text: a carriage return goes back to the line's start, where
// the text that follows overwrites; ESC [ K clears to the line's end. Other escape codes fail.
std::vector<QString> Screen(const QString &text) {
  std::vector<QString> lines{QString()};
  qsizetype column = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QString &line = lines.back();
    const QChar c = text[i];
    if (c == QLatin1Char('\r')) {
      column = 0;
    } else if (c == QLatin1Char('\n')) {
      lines.emplace_back();
      column = 0;
    } else if (c == QChar(0x1b)) {
      EXPECT_EQ(text.mid(i, 3), QStringLiteral("\x1b[K")) << "an escape code of another kind";
      line.truncate(column);
      i += 2;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  for (QString &line : lines)
    while (line.endsWith(QLatin1Char(' ')))
      line.chop(1);
  return lines;
}

TEST(Console, TheStatusLineLeavesNothingOfALongerOneWithOrWithoutEscapeCodes) {
  for (const bool escapeCodes : {true, false}) {
    SCOPED_TRACE(escapeCodes ? "escape codes" : "no escape codes");
    PlayedConsole console(escapeCodes);
    {
      const ConsoleInPlace inPlace(console);
      CliOutput output(false);
      CliHost host(output, false);
      host.setStatus(QStringLiteral("uploading flash-loader, a long status text"));
      host.setStatus(QStringLiteral("erasing flash..."));
      host.message(QStringLiteral("a message of its own"), kelvaup::core::MessageKind::Information);
      host.setStatus(QStringLiteral("done"));
      host.finishLine();
    }
    EXPECT_EQ(console.err.contains(QChar(0x1b)), escapeCodes);
    EXPECT_EQ(Screen(console.err), (std::vector<QString>{QStringLiteral("a message of its own"),
                                                         QStringLiteral("done"), QString()}));
  }
}

// What a pipe gets from kelvaup-cli: UTF-8, in plain lines and in the JSON lines alike.
TEST(Console, PipedTextIsUtf8) {
#ifdef _WIN32
  const QString noPort = QStringLiteral("COM250");
#else
  const QString noPort = QStringLiteral("/nonexistent/port");
#endif
  kelvaup::i18n::InitLocales();
  for (const int language : {1, 3}) { // German, Turkish
    const QString code = kelvaup::i18n::Locales[size_t(language)][0];
    SCOPED_TRACE(code.toStdString());
    kelvaup::i18n::LanguageIndex = uint8_t(language);
    const QString expected = kelvaup::i18n::Text(kelvaup::i18n::Msg::UnableToOpenPort);
    kelvaup::i18n::LanguageIndex = 0;
    ASSERT_NE(expected.toUtf8(), expected.toLatin1()) << "a text with letters beyond ASCII";

    QProcess plain;
    plain.start(QStringLiteral(KELVAUP_CLI_PATH),
                {QStringLiteral("--lang"), code, QStringLiteral("--port"), noPort,
                 QStringLiteral("detect")});
    ASSERT_TRUE(plain.waitForFinished(60000));
    EXPECT_TRUE(plain.readAllStandardError().contains(expected.toUtf8()));

    QProcess json;
    json.start(QStringLiteral(KELVAUP_CLI_PATH),
               {QStringLiteral("--json"), QStringLiteral("--lang"), code, QStringLiteral("--port"),
                noPort, QStringLiteral("detect")});
    ASSERT_TRUE(json.waitForFinished(60000));
    const QByteArray lines = json.readAllStandardOutput();
    EXPECT_TRUE(lines.contains(expected.toUtf8()));
    const QByteArray last = lines.trimmed().split('\n').last();
    EXPECT_TRUE(QJsonDocument::fromJson(last)
                    .object()
                    .value(QStringLiteral("text"))
                    .toString()
                    .startsWith(expected))
        << last.toStdString();
  }
}

} // namespace
