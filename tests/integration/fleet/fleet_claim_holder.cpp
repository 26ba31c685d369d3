// A bench that claims one box of an order and holds it until it is killed:
//   fleet-claim-holder URI ORDER
// prints "claimed SLOT" once it holds the claim, then waits for its standard input to end.

#include "fleet/SharedRecord.h"

#include <QTemporaryDir>

#include <cstdio>

using namespace kelvaup::fleet;

int main(int argc, char *argv[]) {
  if (argc != 3)
    return 2;
  const TargetCheck check = CheckTarget(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir dir;
  if (!check.target)
    return 2;
  SharedRecord record(*check.target, Journal(dir.filePath("journal.csv")));
  if (const auto problem = record.open()) {
    std::fprintf(stderr, "%s\n", qPrintable(*problem));
    return 1;
  }
  const auto claimed = record.claim(QString::fromLocal8Bit(argv[2]).toInt());
  const Claim *claim = claimed.value ? std::get_if<Claim>(&*claimed.value) : nullptr;
  if (!claim) {
    std::fprintf(stderr, "no claim: %s\n", qPrintable(claimed.problem));
    return 1;
  }
  std::printf("claimed %d\n", claim->slot);
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  return 0;
}
