#pragma once
// The window's single-line fields. QLineEdit centres its text by the bounding box of the text's
// glyphs; a font whose glyph boxes are far taller than its lines (Wine's stand-in for the
// dialog font: 46 pixels for an 11-pixel line) puts the text above the field, where nothing of
// it shows. LineField centres by the font's line height, which is where QLineEdit puts the text
// whenever the glyph boxes are sound (Linux, real Windows): there it looks the same.

#include <QLineEdit>

namespace kelvaup::app {

class LineField : public QLineEdit {
public:
  explicit LineField(QWidget *parent = nullptr);

  // Without the top margin that places the text: a layout gives the field its usual height.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void placeText();
};

} // namespace kelvaup::app
