#pragma once
// The Port box: it reads the list of serial ports again each time it opens, so an adapter
// plugged in after start-up can be chosen. Each port's adapter (its description and
// vendor:product) stands beside its name in the list; the item's text stays the port's name,
// which Connect opens and the settings keep.

#include <QComboBox>
#include <QStringList>

#include <functional>

namespace kelvaup::app {

class PortBox : public QComboBox {
public:
  explicit PortBox(QWidget *parent = nullptr);

  // Runs before the list opens; it may replace the items.
  std::function<void()> beforePopup;
  // What stands beside a port's name: its adapter as the system tells it (platform/), unless a
  // test gives its own.
  std::function<QString(const QString &port)> adapterOf;

  // Replaces the items with ports; the port chosen before stays chosen while it is among them.
  void setPorts(const QStringList &ports);
  // What the list shows for the item at index: the port's name and its adapter.
  QString listText(int index) const;

  void showPopup() override;
};

} // namespace kelvaup::app
