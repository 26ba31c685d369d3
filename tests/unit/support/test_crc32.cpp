// CRC-32 against independent oracles: zlib and the published check values.
#include "support/crc32.h"
#include "tests/support/Crc32Oracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

using namespace kelvaup::support;

namespace {
const uint8_t *bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}
uint16_t len(std::string_view s) {
  return static_cast<uint16_t>(s.size());
}
} // namespace

TEST(Crc32, PublishedValues) {
  constexpr std::string_view check = "123456789";
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFF, bytes(check), len(check)), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, bytes(check), len(check)), 0x340BC6D9u);
  EXPECT_EQ(~UpdateCrc32Msb(0xFFFFFFFF, bytes(check), len(check)), 0xFC891918u);
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, bytes("abc"), 3), 0xCADBBE3Du);
  EXPECT_EQ(UpdateCrc32Msb(0xFFFFFFFF, bytes("abc"), 3), 0x9B73448Cu);
  EXPECT_EQ(UpdateCrc32Msb(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, MatchesZlibInAnyChunking) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(200000);
  for (auto &b : data)
    b = static_cast<uint8_t>(rng());
  const uint32_t expected = crc32(0, data.data(), static_cast<uInt>(data.size()));
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{65535}}) {
    uint32_t reg = 0xFFFFFFFF;
    for (size_t off = 0; off < data.size(); off += chunk) {
      const size_t n = std::min(chunk, data.size() - off);
      reg = UpdateCrc32(reg, data.data() + off, static_cast<uint16_t>(n));
    }
    EXPECT_EQ(~reg, expected) << "chunk " << chunk;
  }
  EXPECT_EQ(~UpdateCrc32Long(0xFFFFFFFF, data.data(), data.size()), expected);
}

// The most-significant-bit-first CRC of some bytes is the bit mirror of zlib's CRC of the
// same bytes with each byte's bits mirrored; every chunk length hits the 8-byte steps, the
// 64-byte folds (where the processor has them) and the tails at different offsets.
TEST(Crc32, MsbMatchesMirroredZlibInAnyChunking) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(100003);
  for (auto &b : data)
    b = static_cast<uint8_t>(rng());
  const uint32_t expected = Bzip2Crc(data.data(), data.size());
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{63}, size_t{64},
                       size_t{79}, size_t{1024}, size_t{65535}}) {
    uint32_t reg = 0xFFFFFFFF;
    for (size_t off = 0; off < data.size(); off += chunk) {
      const size_t n = std::min(chunk, data.size() - off);
      reg = UpdateCrc32Msb(reg, data.data() + off, static_cast<uint16_t>(n));
    }
    EXPECT_EQ(~reg, expected) << "chunk " << chunk;
  }
}
