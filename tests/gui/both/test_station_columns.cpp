// The station's table in every language and at larger fonts (Windows' dialog font is wider
// than Linux's): every column shows without a scroll bar.
#include "app/StationView.h"
#include "i18n/mylocales.h"
#include "tests/support/FreshState.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace kelvaup::app;

namespace {

TEST(StationColumns, FitTheWindowInEveryLanguageAndAtLargerFonts) {
  StartFresh();
  kelvaup::i18n::InitLocales();
  const QFont usual = QApplication::font();
  // Two points more than Linux's is about what the German station needed on Windows; a window
  // that would need more than the screen offscreen (800 pixels) gives cannot grow here.
  for (const int points : {usual.pointSize(), usual.pointSize() + 2}) {
    QFont font = usual;
    font.setPointSize(points);
    QApplication::setFont(font);
    for (int language = 0; language < kelvaup::i18n::kLanguageCount; ++language) {
      SCOPED_TRACE(kelvaup::i18n::Locales[size_t(language)][0].toStdString() + " at " +
                   std::to_string(points) + " points");
      kelvaup::i18n::LanguageIndex = uint8_t(language);
      StationView station({[] {
                             return std::optional<QStringList>({QStringLiteral("COM3"),
                                                                QStringLiteral("COM12"),
                                                                QStringLiteral("COM14")});
                           },
                           [](QString &) { return std::optional<QString>(); }});
      station.show();
      QApplication::processEvents();
      const QHeaderView *header = station.Rows->horizontalHeader();
      EXPECT_LE(header->length(), station.Rows->viewport()->width());
      for (int column = 0; column < station.Rows->columnCount(); ++column)
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << "column " << column << " cut";
    }
  }
  kelvaup::i18n::LanguageIndex = 0;
  QApplication::setFont(usual);
}

} // namespace
