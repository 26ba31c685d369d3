// What kelvaup-cli's status line says in each step of a job.
#include "cli/TerminalLine.h"
#include "i18n/mylocales.h"

#include <gtest/gtest.h>

namespace {

using kelvaup::cli::Phase;
using kelvaup::cli::Rate;
using kelvaup::cli::StatusLineText;

TEST(StatusLine, EachStepShowsWhatItHas) {
  const Rate backup{2031616, 8126464, 11 * 1024, 541};
  struct Case {
    const char *step;
    const char *status;
    Phase phase;
    int columns;
    const char *shown;
  };
  const Case cases[] = {
      {"switch-on wait",
       "Connection prepared, now switch on the kelvabox!",
       {12500, 120, {}},
       120,
       "Connection prepared, now switch on the kelvabox!  0:12 of 2:00"},
      {"backup",
       "downloading image from box...",
       {30000, {}, backup},
       120,
       "downloading image from box...  [#####...............] 25%  2031616/8126464 bytes  "
       "11 KiB/s  9:01 left"},
      // The box's erase and copy report percent: no byte count, no speed in bytes.
      {"erase",
       "erasing flash...",
       {8000, {}, Rate{45, 100, 1, 55}},
       120,
       "erasing flash...  [#########...........] 45%  0:55 left"},
      {"finished run",
       "uploading flash-loader...",
       {3000, {}, Rate{65572, 65572, 30000, 0}},
       120,
       "uploading flash-loader...  [####################] 100%  65572/65572 bytes"},
      // Steps without progress of their own: the time they take, from their first second.
      {"check",
       "calculating CRC32 on STB...",
       {65000, {}, {}},
       120,
       "calculating CRC32 on STB...  1:05"},
      {"run not started",
       "downloading image from box...",
       {3000, {}, Rate{0, 8126464, {}, {}}},
       120,
       "downloading image from box...  0:03"},
      {"a moment", "Box attached and ready", {400, {}, {}}, 120, "Box attached and ready"},
      // Narrow: the bar goes first, then the status text is cut; the numbers stay.
      {"backup on 80 columns",
       "downloading image from box...",
       {30000, {}, backup},
       79,
       "downloading image from box...  25%  2031616/8126464 bytes  11 KiB/s  9:01 left"},
      {"narrower",
       "upload completed, waiting for acknowledge...",
       {2000, {}, {}},
       24,
       "upload completed,   0:02"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    const QString shown = StatusLineText(QString::fromLatin1(c.status), c.phase, c.columns);
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_LE(shown.size(), c.columns);
  }
}

// The line's own words come from the catalogue, in the chosen language.
TEST(StatusLine, ItsWordsAreTheLanguages) {
  kelvaup::i18n::InitLocales();
  kelvaup::i18n::LanguageIndex = 1;
  EXPECT_EQ(StatusLineText(QStringLiteral("Box einschalten!"), {12500, 120, {}}, 120),
            QStringLiteral("Box einschalten!  0:12 von 2:00"));
  EXPECT_EQ(StatusLineText(QStringLiteral("lade..."),
                           {30000, {}, Rate{2031616, 8126464, 11 * 1024, 541}}, 79),
            QStringLiteral("lade...  [#####...............] 25%  2031616/8126464 Bytes  11 KiB/s  "
                           "noch 9:01"));
  kelvaup::i18n::LanguageIndex = 0;
}

} // namespace
