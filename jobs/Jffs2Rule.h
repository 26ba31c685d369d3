#pragma once
// Where the trailing erase of a NOR flash may start. A NOR image usually ends in a JFFS2
// partition; the rest of the flash behind its start may be erased after flashing, but only for
// the one partition layout the boxes ship with (the partition at 0x600000).

#include <cstdint>
#include <functional>

namespace kelvaup::core {
struct BoxProfile;
} // namespace kelvaup::core

namespace kelvaup::jobs {

struct TrailingErase {
  int32_t sectors = 0;     // sectors searched for the magic
  int32_t magicOffset = 0; // image offset of the partition, 0 when none was found
  // Before the layout check, relative to the flash base (for the log).
  int32_t plannedStart = 0;
  int32_t plannedLength = 0;
  // After it: the erase to offer, relative to the flash base; both 0 when there is none.
  int32_t start = 0;
  int32_t length = 0;
  uint32_t flashAddress = 0; // start as an absolute flash address, 0 when there is none
};

// Sectors searched: the image size in sectors, rounded to the nearest whole number with an
// exact half going to the even neighbour.
int32_t SectorsToSearch(int64_t imageSize, int32_t sectorSize);

// sectorHasMagic(offset) tells whether the image's sector at offset starts with 0x19 0x85.
TrailingErase PlanTrailingErase(int64_t imageSize, const core::BoxProfile &profile,
                                const std::function<bool(int64_t offset)> &sectorHasMagic);

} // namespace kelvaup::jobs
