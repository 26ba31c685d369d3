#include "app/Dialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace kelvaup::app {

using core::MessageKind;

namespace {

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
  case MessageKind::Error:
    return QMessageBox::Critical;
  case MessageKind::Warning:
    return QMessageBox::Warning;
  case MessageKind::Confirmation:
    return QMessageBox::Question;
  case MessageKind::Information:
    // Information leaves the switch and shares the final return, which also gives a value outside
    // the enumeration a valid icon.
    break;
  }
  return QMessageBox::Information;
}

int RunBox(QWidget *parent, const QString &text, MessageKind kind,
           QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton byDefault = QMessageBox::NoButton) {
  QMessageBox box(IconOf(kind), QGuiApplication::applicationDisplayName(), text, buttons, parent);
  if (byDefault != QMessageBox::NoButton)
    box.setDefaultButton(byDefault);
  return box.exec();
}

std::optional<QString> Chosen(const QString &path) {
  if (path.isEmpty())
    return std::nullopt;
  return path;
}

} // namespace

void Dialogs::message(const QString &text, MessageKind kind) {
  RunBox(parent, text, kind, QMessageBox::Ok);
}

bool Dialogs::askYesNo(const QString &text, MessageKind kind) {
  // Every Yes of the window erases, rewrites or closes in the middle of a job: Enter says No.
  return RunBox(parent, text, kind, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

std::optional<QString> Dialogs::chooseOpenFile(const QString &filter, const QString &title) {
  // getOpenFileName only returns a file that exists; there is no read-only check box to hide.
  return Chosen(QFileDialog::getOpenFileName(parent, title, QString(), filter));
}

std::optional<QString> Dialogs::chooseSaveFile(const QString &filter, const QString &title) {
  // getSaveFileName asks before overwriting an existing file.
  return Chosen(QFileDialog::getSaveFileName(parent, title, QString(), filter));
}

} // namespace kelvaup::app
