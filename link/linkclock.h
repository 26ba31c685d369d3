#pragma once
// The clock of the box link: partial-packet ageing and reply waits compare points of it.
// Tests replace it so that waits of seconds run without sleeping.

#include <chrono>

namespace kelvaup::link {

using LinkTime = std::chrono::steady_clock::time_point;

LinkTime LinkNow();

// nullptr restores the steady clock.
void SetLinkClock(LinkTime (*clock)());

// Whole milliseconds and whole seconds since a point, truncated.
long long ElapsedMs(LinkTime since);
long long ElapsedSeconds(LinkTime since);

} // namespace kelvaup::link
