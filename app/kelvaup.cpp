// Program entry of the window program.
#include "app/main.h"

#include <QApplication>
#include <QIcon>

using kelvaup::app::TForm1;

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  // The application's title; message boxes carry it. (A display name would be appended to
  // every window caption, so the name is set instead.)
  QApplication::setApplicationName(QStringLiteral("Universal KelvaUP"));
  // Installed, the desktop entry and the icon theme give the window its icon (packaging/).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvaup.kelvaup"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvaup")));
  TForm1 form;
  if (form.Tag == TForm1::kAbortedTag)
    return 1; // start-up told the user why already
  form.FollowCommandLine(QApplication::arguments().mid(1));
  return QApplication::exec();
}
