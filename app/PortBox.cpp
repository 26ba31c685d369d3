#include "app/PortBox.h"

void PortBox::showPopup() {
  if (beforePopup)
    beforePopup();
  QComboBox::showPopup();
}
