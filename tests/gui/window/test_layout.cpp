// The window's texts fit their controls in every language, and no two controls overlap.
#include "tests/gui/window/WindowFixture.h"

#include "app/ElidedLabel.h"
#include "i18n/mylocales.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>

using namespace kelvaup::i18n;
using namespace kelvaup::core;
using namespace kelvaup::app;

namespace {

// The title sits 6 pixels in from the frame's left edge (the window's style sheet); the frame
// line needs a few pixels after it to read as a frame.
constexpr int kGroupTitleInset = 6 + 6;

// Measures in the widget's own font, so a control with a different font is judged by what it
// really draws.
int TextWidth(const QWidget *w, const QString &text) {
  return w->fontMetrics().horizontalAdvance(text);
}

// A control's position is relative to its parent, so it is mapped to the central widget to make
// controls from different frames comparable. With the parent at (10, 20) and the control at (5, 6)
// the result starts at (15, 26). The central widget must be the parent itself or one of its
// ancestors.
QRect InClient(const TForm1 &w, const QWidget *control) {
  return QRect(control->parentWidget()->mapTo(w.centralWidget(), control->pos()), control->size());
}

// The width a control has for its text, by the same rule the style draws it with.
int RoomForText(QWidget *control) {
  if (auto *button = qobject_cast<QPushButton *>(control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
  }
  // The contents rectangle of a check box leaves out the tick box, so only the space for the
  // caption counts.
  if (auto *check = qobject_cast<QCheckBox *>(control)) {
    QStyleOptionButton option;
    option.initFrom(check);
    return check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width();
  }
  return control->contentsRect().width();
}

// Takes only buttons and labels. Push buttons and check boxes both go through QAbstractButton;
// anything else must be a QLabel, as the second cast gives null for other widgets.
QString ShownText(QWidget *control) {
  if (auto *button = qobject_cast<QAbstractButton *>(control))
    return button->text();
  return qobject_cast<QLabel *>(control)->text();
}

void ExpectFittingTexts(TForm1 &w) {
  const std::vector<QWidget *> texts{
      w.Label1,   w.Label2,    w.Label3,           w.Label4,       w.Label5,
      w.Label6,   w.CB_UseNet, w.Bt_StartStop,     w.Bt_Ping,      w.Bt_FlashErase,
      w.Bt_Flash, w.Bt_Backup, w.Bt_Flash2ndStage, w.Bt_FlashBMon, w.Bt_Exit};
  for (QWidget *control : texts) {
    const QString text = ShownText(control);
    EXPECT_GE(RoomForText(control), TextWidth(control, text))
        << control->objectName().toStdString() << " \"" << text.toStdString() << '"';
  }
  // Group titles are checked apart from the other texts because they are drawn in the frame line.
  // A title 80 pixels wide needs a group at least 92 pixels wide.
  for (QGroupBox *group : {w.GB_Serial, w.GroupBox3, w.GroupBox4, w.GroupBox2})
    EXPECT_GE(group->width(), kGroupTitleInset + TextWidth(group, group->title()))
        << group->objectName().toStdString() << " \"" << group->title().toStdString() << '"';
}

void ExpectNoOverlaps(const TForm1 &w) {
  // The group boxes are left out of the list: a frame would intersect the controls inside it.
  const std::vector<QWidget *> controls{w.Label3,
                                        w.ComComboBox1,
                                        w.CB_UseNet,
                                        w.Label1,
                                        w.PcIP,
                                        w.Label2,
                                        w.BoxIP,
                                        w.Label6,
                                        w.CBox_IPs,
                                        w.Label4,
                                        w.PB_Progress,
                                        w.Label5,
                                        w.Lb_Status,
                                        w.Memo,
                                        w.Bt_StartStop,
                                        w.Bt_Ping,
                                        w.Bt_FlashErase,
                                        w.Bt_Flash,
                                        w.Bt_Flash2ndStage,
                                        w.Bt_Backup,
                                        w.Bt_FlashBMon,
                                        w.Bt_Exit,
                                        w.StatusBar1};
  // The inner loop starts at i + 1, so each pair is tested once and no control is compared with
  // itself. Controls that merely touch pass: a QRect at x = 0 with width 10 ends at pixel 9 and
  // does not intersect one starting at 10.
  for (size_t i = 0; i < controls.size(); ++i) {
    const QRect r = InClient(w, controls[i]);
    // geometry() is in the parent's coordinates, so it is held against the parent's rect and not
    // against r, which is in those of the central widget.
    EXPECT_TRUE(controls[i]->parentWidget()->rect().contains(controls[i]->geometry()))
        << controls[i]->objectName().toStdString() << " leaves its frame";
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(r.intersects(InClient(w, controls[j])))
          << controls[i]->objectName().toStdString() << " overlaps "
          << controls[j]->objectName().toStdString();
  }
}

TEST_F(WindowTest, EveryTextFitsAndNoControlsOverlapInEveryLanguage) {
  for (int language = 0; language < kLanguageCount; ++language) {
    SCOPED_TRACE(Locales[size_t(language)][0].toStdString());
    // The store is emptied and given the language before Open, since start-up picks the language
    // from there.
    Reset();
    StoreValues({{QStringLiteral("Language"), Locales[size_t(language)][0]}});
    TForm1 &w = Open();
    ExpectFittingTexts(w);
    ExpectNoOverlaps(w);
    w.StartStopTag = 1; // the button then offers Disconnect
    // SetCaptions chooses the button's text by StartStopTag, so the tag has to be set first. The
    // texts are then measured a second time because the two captions differ in length.
    w.SetCaptions();
    ExpectFittingTexts(w);
    Close();
  }
}

TEST_F(WindowTest, ALongStatusStaysInItsPlaceElidedWithTheWholeTextAsToolTip) {
  TForm1 &w = Open();
  // Remembered before the long text is set, to show that the label neither grows nor moves with
  // it.
  const QRect place = w.Lb_Status->geometry();
  const QString text = QStringLiteral("Flashing failed (!!! 007 flash write error at 0x00080000), "
                                      "box will be unusable now!!");
  Host &host = w;
  host.setStatus(text);
  EXPECT_EQ(w.Lb_Status->text(), text);
  EXPECT_EQ(w.Lb_Status->toolTip(), text);
  EXPECT_EQ(w.Lb_Status->geometry(), place);
  // text() keeps the whole status while shownText() is what is drawn: the beginning of the text,
  // cut to the label's width and closed with an ellipsis, U+2026.
  const QString shown = w.Lb_Status->shownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Flashing failed"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(w.Lb_Status->fontMetrics().horizontalAdvance(shown), place.width());

  // The speed panel has room for its text and is emptied when the connection closes.
  const QString speed =
      QStringLiteral("uploading (11 kb/s)   approx. 03 minutes and 12 seconds left");
  host.setPanel(2, speed);
  EXPECT_EQ(w.StatusPanels[2]->shownText(), speed);
  host.setConnected(false);
  EXPECT_TRUE(w.StatusPanels[2]->text().isEmpty());
}

} // namespace
