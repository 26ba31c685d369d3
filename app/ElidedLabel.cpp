/*
 * Keeps the full text in the label and shortens it only while painting, so a new width or font
 * takes effect without another call to showText.
 */
#include "app/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace kelvaup::app {

void ElidedLabel::showText(const QString &text) {
  setText(text);
  setToolTip(text);
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                        shownText(), foregroundRole());
}

} // namespace kelvaup::app
