#include "tests/gui/window/WindowFixture.h"
#include "tests/support/FreshState.h"

#include "i18n/mylocales.h"
#include "link/context.h"

#include <QFile>

using namespace kelvaup::app;

void WindowTest::Reset() {
  // The window goes first, as its destruction may save settings and would fill the cleared store
  // again.
  form.reset();
  QSettings store = Store();
  store.clear();
  store.sync();
  QFile::remove(store.fileName());
  StartFresh();
}

void WindowTest::StoreValues(const std::map<QString, QString> &values) {
  QSettings store = Store();
  for (const auto &[name, value] : values)
    store.setValue(name, value);
  store.sync();
}

std::map<QString, QString> WindowTest::StoredValues() {
  const QSettings store = Store();
  std::map<QString, QString> values;
  for (const QString &name : store.allKeys())
    values[name] = store.value(name).toString();
  return values;
}

TForm1 &WindowTest::Open(std::optional<QStringList> ports, QStringList addresses) {
  return OpenWith([ports] { return ports; }, std::move(addresses));
}

TForm1 &WindowTest::Open(std::function<std::optional<QStringList>()> listPorts) {
  return OpenWith(std::move(listPorts), kAddresses);
}

TForm1 &WindowTest::OpenWith(std::function<std::optional<QStringList>()> listPorts,
                             QStringList addresses) {
  form.reset();
  auto scripted = std::make_unique<ScriptedDialogs>();
  dialogs = scripted.get();
  FormServices services;
  services.dialogs = std::move(scripted);
  services.listSerialPorts = std::move(listPorts);
  services.listLocalAddresses = [addresses] { return addresses; };
  if (clock)
    services.now = clock;
  form = std::make_unique<TForm1>(std::move(services));
  return *form;
}
