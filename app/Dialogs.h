#pragma once
// Every message box and file dialog of the window goes through one Dialogs object, so that
// tests can answer them from a script and never block on a modal dialog.

#include "core/Host.h"

#include <QString>
#include <optional>

class QWidget;

namespace kelvaup::app {

class Dialogs {
public:
  explicit Dialogs(QWidget *parent = nullptr) : parent(parent) {}
  virtual ~Dialogs() = default;

  // Error and warning boxes with an OK button, information boxes likewise.
  virtual void message(const QString &text, core::MessageKind kind);
  // Yes/No question; true for Yes. No is the default button.
  virtual bool askYesNo(const QString &text, core::MessageKind kind);
  // filter in Qt's form ("Name (*.ext);;Other (*.x)"). std::nullopt when cancelled.
  virtual std::optional<QString> chooseOpenFile(const QString &filter, const QString &title);
  virtual std::optional<QString> chooseSaveFile(const QString &filter, const QString &title);

private:
  QWidget *parent;
};

} // namespace kelvaup::app
