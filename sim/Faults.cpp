#include "sim/Faults.h"

bool FaultInjector::roll(double rate) {
  if (rate <= 0)
    return false;
  if (rate >= 1)
    return true;
  // Own mapping instead of a standard distribution: its output is not fixed across libraries.
  return static_cast<double>(next()) / 4294967296.0 < rate;
}
