#pragma once
// The Port box: it reads the list of serial ports again each time it opens, so an adapter
// plugged in after start-up can be chosen.

#include <QComboBox>

#include <functional>

namespace kelvaup::app {

class PortBox : public QComboBox {
public:
  using QComboBox::QComboBox;

  // Runs before the list opens; it may replace the items.
  std::function<void()> beforePopup;

  void showPopup() override;
};

} // namespace kelvaup::app
