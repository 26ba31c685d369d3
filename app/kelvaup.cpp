// Program entry of the window program.
#include "main.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Universal KelvaUP"));
  TForm1 form;
  if (form.Tag == TForm1::kAbortedTag)
    return 1; // start-up told the user why already
  return QApplication::exec();
}
