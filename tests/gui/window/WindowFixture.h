#pragma once
// A TForm1 on scripted services: fixed serial ports and PC addresses, dialogs that record what
// they were asked and answer from a script, and a clean settings store and global state.

#include "app/Settings.h"
#include "app/main.h"
#include "core/ModelProfile.h"

#include <QSettings>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Readable failures for QString comparisons.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

class ScriptedDialogs : public kelvaup::app::Dialogs {
public:
  struct Shown {
    QString text;
    kelvaup::core::MessageKind kind;
  };
  void message(const QString &text, kelvaup::core::MessageKind kind) override {
    shown.push_back({text, kind});
  }
  bool askYesNo(const QString &text, kelvaup::core::MessageKind kind) override {
    shown.push_back({text, kind});
    return false;
  }
  std::optional<QString> chooseOpenFile(const QString &, const QString &) override {
    return std::nullopt;
  }
  std::optional<QString> chooseSaveFile(const QString &, const QString &) override {
    return saveFile;
  }
  std::vector<Shown> shown;
  std::optional<QString> saveFile; // the save dialog's answer
};

inline const QStringList kPorts{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
inline const QStringList kAddresses{QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.20")};

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  // A clean settings store and program-wide state; table tests call it before each case.
  void Reset();
  void TearDown() override { form.reset(); }

  static QSettings Store() {
    return QSettings(QLatin1String(kelvaup::app::kSettingsOrganization),
                     QLatin1String(kelvaup::app::kSettingsApplication));
  }
  static void StoreValues(const std::map<QString, QString> &values);
  static std::map<QString, QString> StoredValues();

  // Creates the window (running its start-up); the previous one is destroyed first.
  kelvaup::app::TForm1 &Open(std::optional<QStringList> ports = kPorts,
                             QStringList addresses = kAddresses);
  // The same, on a port list that may change while the window is open.
  kelvaup::app::TForm1 &Open(std::function<std::optional<QStringList>()> listPorts);
  // Destroys the window, which saves the settings unless start-up was aborted.
  void Close() { form.reset(); }

  std::unique_ptr<kelvaup::app::TForm1> form;
  ScriptedDialogs *dialogs = nullptr;
  // The window's clock when set before Open (the system's otherwise).
  kelvaup::app::SpeedPanel::Clock clock;

private:
  kelvaup::app::TForm1 &OpenWith(std::function<std::optional<QStringList>()> listPorts,
                                 QStringList addresses);
};
