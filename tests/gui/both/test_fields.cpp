// The window's single-line fields as a user meets them: the text typed shows in the field and
// is what the settings keep.
#include "tests/gui/window/WindowFixture.h"

#include "app/LineField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QTest>

using namespace kelvaup::app;

namespace {

// Offscreen under Wine, Qt has no font at all: what text looks like cannot be told there.
bool TextCanBeDrawn() {
  return !QFontDatabase::families().isEmpty();
}

QImage Drawn(QWidget *field) {
  return field->grab().toImage();
}

TEST_F(WindowTest, TypedAddressesShowAndAreStoredAsTyped) {
  for (const char *typed : {"127.0.0.1", "192.168.10.100", "10.0.0.15"}) {
    Reset();
    TForm1 &w = Open();
    w.CB_UseNet->click();
    for (QLineEdit *field : {w.PcIP, w.BoxIP, w.CBox_IPs->lineEdit()}) {
      SCOPED_TRACE(field->objectName().toStdString() + " " + typed);
      field->clear();
      const QImage empty = Drawn(field);
      QTest::mouseClick(field, Qt::LeftButton);
      QTest::keyClicks(field, QLatin1String(typed));
      EXPECT_EQ(field->text(), QLatin1String(typed));
      if (TextCanBeDrawn()) {
        EXPECT_NE(Drawn(field), empty) << "the typed text is not drawn";
      }
    }
    Close();
    EXPECT_EQ(StoredValues()["PCIP"], QLatin1String(typed));
    EXPECT_EQ(StoredValues()["BoxIP"], QLatin1String(typed));
  }
}

// Where the font's glyph boxes are sound, the field looks exactly like the toolkit's own, at the
// window's size and at a layout's.
TEST(LineField, LooksLikeTheToolkitsFieldAndKeepsItsHeightInALayout) {
  if (!TextCanBeDrawn())
    GTEST_SKIP() << "no font offscreen on this system";
  for (const QSize size : {QSize(89, 21), QSize(200, 30)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    LineField field;
    QLineEdit toolkits;
    for (QLineEdit *edit : {static_cast<QLineEdit *>(&field), &toolkits}) {
      edit->setText(QStringLiteral("127.0.0.1"));
      edit->resize(size);
      edit->setCursorPosition(0);
    }
    EXPECT_EQ(Drawn(&field), Drawn(&toolkits));
    EXPECT_EQ(field.sizeHint(), toolkits.sizeHint());
    EXPECT_EQ(field.minimumSizeHint(), toolkits.minimumSizeHint());
  }
}

} // namespace
