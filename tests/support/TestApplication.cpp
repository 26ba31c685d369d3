/*
 * Qt keeps using argc and argv, so they are static like the application.
 */
#include "tests/support/TestApplication.h"

#include <QCoreApplication>

void NeedApplication() {
  if (QCoreApplication::instance())
    return;
  static int argc = 1;
  static char name[] = "kelvaup-test";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}
