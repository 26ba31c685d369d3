#include "support/crc32.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>

namespace kelvaup::support {
#endif

namespace {

constexpr std::array<uint32_t, 256> makeReflectedTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

// The HTTP upload runs this over whole images before sending them, so it goes eight bytes a
// step: table k holds the effect of a byte followed by k zero bytes.
using MsbTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr MsbTables makeMsbTables() {
  MsbTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (uint32_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr auto kReflected = makeReflectedTable();
constexpr auto kMsb = makeMsbTables();

uint32_t TableCrc32Msb(uint32_t reg, const uint8_t *data, size_t count) {
  const uint8_t *end = data + count;
  for (; end - data >= 8; data += 8) {
    reg ^= uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    reg = kMsb[7][reg >> 24] ^ kMsb[6][(reg >> 16) & 0xFF] ^ kMsb[5][(reg >> 8) & 0xFF] ^
          kMsb[4][reg & 0xFF] ^ kMsb[3][data[4]] ^ kMsb[2][data[5]] ^ kMsb[1][data[6]] ^
          kMsb[0][data[7]];
  }
  for (; data < end; ++data)
    reg = kMsb[0][(reg >> 24) ^ *data] ^ (reg << 8);
  return reg;
}

#if defined(__x86_64__)
// Carry-less multiplication folds the image 64 bytes a step, several times faster than the
// tables: the HTTP upload cannot send its head before the checksum of the whole image is known.
// The data as a polynomial keeps its remainder modulo P when a 128-bit piece A = H x^64 + L
// moving n bits up is replaced by H (x^(n+64) mod P) + L (x^n mod P); what is left at the end
// goes through the tables.
constexpr size_t kFoldMin = 64;

constexpr uint64_t XPowModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32))
      r ^= 0x104C11DB7u;
  }
  return r;
}

__attribute__((target("pclmul,ssse3"))) __m128i Fold(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

// Memory holds the first byte highest; the register holds the polynomial's bit 127 highest.
__attribute__((target("pclmul,ssse3"))) __m128i ByteReversed(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

__attribute__((target("pclmul,ssse3"))) __m128i Load(const uint8_t *p) {
  return ByteReversed(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

__attribute__((target("pclmul,ssse3"))) uint32_t FoldCrc32Msb(uint32_t reg, const uint8_t *data,
                                                              size_t count) {
  const __m128i by512 = _mm_set_epi64x(XPowModP(512 + 64), XPowModP(512));
  const __m128i by128 = _mm_set_epi64x(XPowModP(128 + 64), XPowModP(128));
  const uint8_t *end = data + count;
  // The register enters as the first four bytes' partner, as the tables take it.
  __m128i a[4] = {_mm_xor_si128(Load(data), _mm_set_epi32(int(reg), 0, 0, 0)), Load(data + 16),
                  Load(data + 32), Load(data + 48)};
  for (data += 64; end - data >= 64; data += 64)
    for (int i = 0; i < 4; ++i)
      a[i] = Fold(a[i], by512, Load(data + 16 * i));
  __m128i acc = a[0];
  for (int i = 1; i < 4; ++i)
    acc = Fold(acc, by128, a[i]);
  for (; end - data >= 16; data += 16)
    acc = Fold(acc, by128, Load(data));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(folded), ByteReversed(acc));
  return TableCrc32Msb(TableCrc32Msb(0, folded, sizeof folded), data, size_t(end - data));
}
#endif

} // namespace

uint32_t UpdateCrc32(uint32_t reg, const uint8_t *data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    reg = kReflected[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t UpdateCrc32Long(uint32_t reg, const uint8_t *data, size_t length) {
  constexpr size_t kPiece = 0xFFFF;
  for (size_t done = 0; done < length; done += kPiece)
    reg = UpdateCrc32(reg, data + done,
                      static_cast<uint16_t>(length - done < kPiece ? length - done : kPiece));
  return reg;
}

uint32_t UpdateCrc32Msb(uint32_t reg, const uint8_t *data, uint16_t count) {
#if defined(__x86_64__)
  static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  if (clmul && count >= kFoldMin)
    return FoldCrc32Msb(reg, data, count);
#endif
  return TableCrc32Msb(reg, data, count);
}

} // namespace kelvaup::support
