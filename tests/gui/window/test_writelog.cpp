// The log rules as they show in the window's memo.
#include "tests/gui/window/WindowFixture.h"

#include "core/LongTime.h"
#include "session/SessionHost.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimeZone>

using namespace kelvaup::core;
using namespace kelvaup::session;
using namespace kelvaup::app;

namespace {

// Plays lists of log calls through a SessionHost tied to a real window and matches the memo's
// whole text against a pattern for each case. One window serves the entire table, so the memo is
// cleared and a new session made for every case. The trace cases also change the process-wide long
// time format, which the first test checks at its end; the second test therefore selects the
// system format itself before it looks for a time zone.
struct Call {
  int level;
  const char *text;
  bool newline;
};

TEST_F(WindowTest, WriteLogFollowsItsLevelTimeStampAndLineEndRules) {
  struct Case {
    const char *what;
    int logLevel;
    std::vector<Call> calls;
    const char *memo; // a regular expression for the whole memo text
  };
  const std::vector<Case> cases{
      {"level above the session's log level is dropped", 0, {{1, "hidden", true}}, ""},
      {"a raised log level lets it through", 3, {{3, "shown", true}, {4, "not", true}}, "shown\\n"},
      {"negative levels always show", 0, {{-1, "x", false}}, "x"},
      {"lines continue until a line end is asked for",
       0,
       {{0, "abc", false}, {0, "def", true}, {0, "g", false}},
       "abcdef\\ng"},
      {"an empty text with newline ends the line", 0, {{0, "abc", false}, {0, "", true}}, "abc\\n"},
      {"a lone LF is no output at all",
       0,
       {{0, "a", false}, {0, "\n", false}, {0, "\n", true}, {0, "b", false}},
       "ab"},
      {"a lone CR ends the line", 0, {{0, "a", false}, {0, "\r", false}, {0, "b", false}}, "a\\nb"},
      {"server trace lines are time-stamped",
       0,
       {{0, "server: Nop", true}},
       "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} server: Nop\\n"},
      {"client trace lines are time-stamped",
       0,
       {{0, "client-tx", false}},
       "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} client-tx"},
      {"only a leading prefix counts",
       0,
       {{0, "serve", false}, {0, " server:", false}, {0, "Client", false}},
       "serve server:Client"},
  };
  TForm1 &w = Open();
  for (const Case &c : cases) {
    w.Memo->clear();
    // As a session shows its log in the window.
    const int32_t level = c.logLevel;
    // These are declared before the session that is given them, so they are destroyed after it.
    bool ending = false;
    Shown shown;
    SessionHost session(w, level, ending, shown);
    for (const Call &call : c.calls)
      session.writeLog(call.level, QString::fromLatin1(call.text), call.newline);
    // Anchoring makes the pattern cover the whole memo: for "a\\nb" a further line end after the b
    // fails the case, where a plain search would pass it.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(QLatin1String(c.memo)));
    EXPECT_TRUE(expected.match(w.Memo->toPlainText()).hasMatch())
        << c.what << ": " << w.Memo->toPlainText().toStdString();
  }
  // From the first trace line on, the long time format is the trace format everywhere.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                  .match(CurrentLongTime())
                  .hasMatch());
}

TEST(LongTime, TheLocalesTimeCarriesNoTimeZone) {
  UseSystemTimeFormat();
  const QString zone = QTimeZone::systemTimeZone().abbreviation(QDateTime::currentDateTime());
  const QString now = CurrentLongTime();
  // A string contains the empty string, so without this guard a system with no zone abbreviation
  // would fail.
  if (!zone.isEmpty()) {
    EXPECT_FALSE(now.contains(zone)) << now.toStdString();
  }
  // Cutting the zone out of a format such as "HH:mm:ss t" can leave the blank before it behind.
  EXPECT_EQ(now, now.trimmed());
}

} // namespace
