#pragma once
// A label whose text stays inside its place: a text wider than the label is cut at the end
// with an ellipsis, and the whole text is the label's tool tip.

#include <QLabel>

namespace kelvaup::app {

class ElidedLabel : public QLabel {
public:
  using QLabel::QLabel;

  // Shows text (elided when needed) and makes it the tool tip.
  void showText(const QString &text);
  // What is painted: the text, or its start with an ellipsis.
  QString shownText() const;

protected:
  void paintEvent(QPaintEvent *event) override;
};

} // namespace kelvaup::app
