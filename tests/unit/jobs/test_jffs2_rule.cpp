// Where the trailing erase of a NOR flash starts: the sector search with its half-to-even
// count, the start rounded up to a sector, and the one partition layout that allows it.
#include "jobs/Jffs2Rule.h"

#include "core/ModelProfile.h"

#include <gtest/gtest.h>

#include <set>

using namespace kelvaup::core;
using namespace kelvaup::jobs;

namespace {

BoxProfile Nor() {
  BoxProfile p;
  p.FlashBase = static_cast<int32_t>(0x7F800000);
  p.FlashSize = 0x7C0000;
  p.SectorSize = 0x20000;
  return p;
}

struct Case {
  const char *name;
  int64_t imageSize;
  std::set<int64_t> magicAt; // sector offsets that start with the magic
  int32_t sectors;
  int32_t magicOffset;
  int32_t start; // relative; 0 = no trailing erase (message 73 instead of the question)
  int32_t length;
};

const Case kCases[] = {
    {"NoMagic", 0x400000, {}, 32, 0, 0x420000, 0x3A0000},
    {"NoMagicOddSize", 0x3F0001, {}, 32, 0, 0x400000, 0x3C0000},
    {"MagicAtShippedPartition", 0x700000, {0x600000}, 56, 0x600000, 0x600000, 0x1C0000},
    {"MagicAtOtherPartition", 0x700000, {0x400000, 0x600000}, 56, 0x400000, 0, 0},
    {"MagicOnlyInFirstSector", 0x400000, {0}, 32, 0, 0x420000, 0x3A0000},
    {"ExactHalfRoundsToEvenSoMagicIsNotSearched", 0x610000, {0x600000}, 48, 0, 0x620000, 0x1A0000},
    {"MoreThanHalfRoundsUp", 0x618000, {0x600000}, 49, 0x600000, 0x600000, 0x1C0000},
    {"WholeImageArea", 0x7C0000, {}, 62, 0, 0, 0},
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

class Jffs2Rule : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(Jffs2Rule, PlansTheTrailingErase) {
  const Case &c = GetParam();
  std::vector<int64_t> searched;
  const TrailingErase plan = PlanTrailingErase(c.imageSize, Nor(), [&](int64_t offset) {
    searched.push_back(offset);
    return c.magicAt.count(offset) > 0;
  });
  EXPECT_EQ(plan.sectors, c.sectors);
  EXPECT_EQ(plan.magicOffset, c.magicOffset);
  EXPECT_EQ(plan.start, c.start);
  EXPECT_EQ(plan.length, c.length);
  EXPECT_EQ(plan.flashAddress, c.start ? 0x7F800000u + static_cast<uint32_t>(c.start) : 0u);
  // The search walks the sectors in order and stops at the first magic.
  ASSERT_FALSE(searched.empty());
  for (size_t i = 0; i < searched.size(); ++i)
    EXPECT_EQ(searched[i], static_cast<int64_t>(i) * 0x20000);
  if (c.magicOffset == 0 && !c.magicAt.count(0)) {
    EXPECT_EQ(searched.size(), static_cast<size_t>(c.sectors));
  }
}

INSTANTIATE_TEST_SUITE_P(Nor, Jffs2Rule, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Jffs2Rule, PlannedValuesBeforeTheLayoutCheckAreKeptForTheLog) {
  // An image of the whole area: the start passes the end of the area and the length goes
  // negative, which the log shows before both become 0.
  const TrailingErase full = PlanTrailingErase(0x7C0000, Nor(), [](int64_t) { return false; });
  EXPECT_EQ(full.plannedStart, 0x7C0001);
  EXPECT_EQ(full.plannedLength, -1);
  const TrailingErase other =
      PlanTrailingErase(0x700000, Nor(), [](int64_t offset) { return offset == 0x400000; });
  EXPECT_EQ(other.plannedStart, 0x400000);
  EXPECT_EQ(other.plannedLength, 0x3C0000);
}
