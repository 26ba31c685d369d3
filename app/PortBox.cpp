#include "app/PortBox.h"

#include "platform/PortPlace.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

namespace kelvaup::app {

namespace {

constexpr int kAdapterRole = Qt::UserRole + 1;

// The port's name, then its adapter: the list shows both, the box's own line the name.
class PortItemDelegate : public QStyledItemDelegate {
public:
  explicit PortItemDelegate(PortBox &box) : QStyledItemDelegate(&box), box(box) {}

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = box.listText(index.row());
  }

private:
  PortBox &box;
};

QString DescriptionAndUsbId(const QString &port) {
  return platform::DescriptionAndUsbId(platform::PlaceOfPort(port));
}

} // namespace

PortBox::PortBox(QWidget *parent) : QComboBox(parent), adapterOf(DescriptionAndUsbId) {
  setItemDelegate(new PortItemDelegate(*this));
}

void PortBox::setPorts(const QStringList &ports) {
  const QString chosen = currentIndex() >= 0 ? currentText() : QString();
  clear();
  for (const QString &port : ports) {
    const QString adapter = adapterOf ? adapterOf(port) : QString();
    addItem(port);
    setItemData(count() - 1, adapter, kAdapterRole);
    setItemData(count() - 1, adapter.isEmpty() ? QVariant() : QVariant(adapter), Qt::ToolTipRole);
  }
  setCurrentIndex(chosen.isEmpty() ? -1
                                   : findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString PortBox::listText(int index) const {
  const QString adapter = itemData(index, kAdapterRole).toString();
  return adapter.isEmpty() ? itemText(index) : itemText(index) + QStringLiteral("   ") + adapter;
}

void PortBox::showPopup() {
  if (beforePopup)
    beforePopup();
  // The list may be wider than the box: the adapters' texts are longer than the ports' names.
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
  QComboBox::showPopup();
}

} // namespace kelvaup::app
