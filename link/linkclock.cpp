/*
 * Supplies the link's time: LinkNow asks the installed clock function, or steady_clock when none
 * is set, and both elapsed-time helpers go through it.
 */
#include "link/linkclock.h"

namespace kelvaup::link {

namespace {
LinkTime (*currentClock)() = nullptr;
}

LinkTime LinkNow() {
  return currentClock ? currentClock() : std::chrono::steady_clock::now();
}

void SetLinkClock(LinkTime (*clock)()) {
  currentClock = clock;
}

long long ElapsedMs(LinkTime since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(LinkNow() - since).count();
}

long long ElapsedSeconds(LinkTime since) {
  return std::chrono::duration_cast<std::chrono::seconds>(LinkNow() - since).count();
}

} // namespace kelvaup::link
