/*
 * Opens the list only after the beforePopup hook, if set, returns.
 */
#include "app/PortBox.h"

namespace kelvaup::app {

void PortBox::showPopup() {
  if (beforePopup)
    beforePopup();
  QComboBox::showPopup();
}

} // namespace kelvaup::app
