#include "FuzzTarget.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char *condition, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

void NeedApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}
