/*
 * Works out from the image where the flash may be erased behind it: PlanTrailingErase looks for
 * the first sector with the magic, brings the start up to a sector boundary and then applies the
 * layout check.
 */
#include "jobs/Jffs2Rule.h"

#include "core/ModelProfile.h"

namespace kelvaup::jobs {

namespace {
// The only partition start the boxes' firmware layout allows a trailing erase for.
constexpr int32_t kShippedPartitionOffset = 0x600000;
} // namespace

int32_t SectorsToSearch(int64_t imageSize, int32_t sectorSize) {
  const int64_t whole = imageSize / sectorSize;
  const int64_t twiceRest = 2 * (imageSize % sectorSize);
  // With sectors of 0x20000, an image of 0x50000 is 2.5 sectors and gives 2, one of 0x70000 is 3.5
  // and gives 4.
  const bool roundUp = twiceRest > sectorSize || (twiceRest == sectorSize && whole % 2 == 1);
  return static_cast<int32_t>(whole + (roundUp ? 1 : 0));
}

TrailingErase PlanTrailingErase(int64_t imageSize, const core::BoxProfile &profile,
                                const std::function<bool(int64_t offset)> &sectorHasMagic) {
  TrailingErase plan;
  plan.sectors = SectorsToSearch(imageSize, profile.SectorSize);
  for (int32_t i = 0; i < plan.sectors; ++i) {
    const int64_t offset = int64_t{i} * profile.SectorSize;
    if (sectorHasMagic(offset)) {
      plan.magicOffset = static_cast<int32_t>(offset);
      break;
    }
  }
  int64_t start = plan.magicOffset != 0 ? plan.magicOffset : imageSize + 1;
  // Without a magic, an image of 0x50000 bytes starts at 0x50001 and moves up to 0x60000 for
  // sectors of 0x20000.
  while (start % profile.SectorSize != 0 && start < profile.FlashSize)
    ++start;
  plan.plannedStart = static_cast<int32_t>(start);
  plan.plannedLength = static_cast<int32_t>(profile.FlashSize - start);

  const bool fits = start < profile.FlashSize;
  // Another offset leaves start, length and flashAddress at 0.
  const bool shippedLayout = plan.magicOffset == 0 || plan.magicOffset == kShippedPartitionOffset;
  if (fits && shippedLayout) {
    plan.start = plan.plannedStart;
    plan.length = plan.plannedLength;
    plan.flashAddress = static_cast<uint32_t>(profile.FlashBase) + static_cast<uint32_t>(start);
  }
  return plan;
}

} // namespace kelvaup::jobs
