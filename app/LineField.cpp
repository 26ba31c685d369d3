#include "app/LineField.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace kelvaup::app {

namespace {
// The pixel QLineEdit keeps above top-aligned text.
constexpr int kVerticalMargin = 1;
} // namespace

LineField::LineField(QWidget *parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  placeText();
}

QSize LineField::sizeHint() const {
  return QLineEdit::sizeHint() - QSize(0, textMargins().top());
}

QSize LineField::minimumSizeHint() const {
  return QLineEdit::minimumSizeHint() - QSize(0, textMargins().top());
}

void LineField::resizeEvent(QResizeEvent *event) {
  QLineEdit::resizeEvent(event);
  placeText();
}

void LineField::changeEvent(QEvent *event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    placeText();
}

void LineField::placeText() {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  // QLineEdit's own centring with a line's height: (height - line + 1) / 2 below the top.
  const int top =
      std::max(0, (contents.height() - fontMetrics().height() + 1) / 2 - kVerticalMargin);
  if (textMargins().top() != top)
    setTextMargins(0, top, 0, 0);
}

} // namespace kelvaup::app
