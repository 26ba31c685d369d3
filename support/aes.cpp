/*
 * Encrypts with AES in CBC mode, using lookup tables that are computed at compile time from the
 * field arithmetic. AesCbcInitEncrypt expands the key and sets the IV in a context; AesCbcEncrypt
 * then takes the data in one or more calls, with the chaining block carried between them in that
 * context. A final partial block is handled by ciphertext stealing, after which the context must
 * be set up anew. EncryptLoader does both steps for a single buffer.
 */
#include "support/aes.h"

#include <array>
#include <cstring>

namespace kelvaup::support {

namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (b & 1)
      product ^= a;
    // Doubles a; a bit shifted out at the top is reduced by 0x1B, the polynomial without x^8. So
    // 0x80 becomes 0x1B.
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

constexpr uint8_t rotl8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr std::array<uint8_t, 256> makeSbox() {
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // Multiplicative inverse as x^254 (0 maps to 0), then the affine transformation.
    uint8_t inverse = 1;
    // For x other than 0, x^255 is 1, so x^254 is the inverse.
    for (int k = 0; k < 254; ++k)
      inverse = gfMul(inverse, static_cast<uint8_t>(x));
    if (x == 0)
      inverse = 0;
    // For x = 1 the inverse is 1, the rotations combine to 0x1F, and 0x1F ^ 0x63 gives 0x7C.
    box[x] = static_cast<uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^
                                  rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
  }
  return box;
}

constexpr auto kSbox = makeSbox();

// n must be 1 to 31: with 0 the left shift would be by 32 bits, which is undefined. That is why
// makeRoundTable treats shift 0 apart.
constexpr uint32_t rotr32(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Round table: SubBytes and one MixColumns column for byte position `shift` (0 to 3).
constexpr std::array<uint32_t, 256> makeRoundTable(int shift) {
  std::array<uint32_t, 256> table{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kSbox[x];
    // The top byte is row 0. A byte from row 0 adds 2s, s, s and 3s to the four rows; for a lower
    // row the same column is rotated down.
    const uint32_t column =
        (uint32_t{gfMul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | gfMul(s, 3);
    table[x] = shift ? rotr32(column, 8 * shift) : column;
  }
  return table;
}

constexpr auto kTe0 = makeRoundTable(0);
constexpr auto kTe1 = makeRoundTable(1);
constexpr auto kTe2 = makeRoundTable(2);
constexpr auto kTe3 = makeRoundTable(3);

uint32_t loadBe(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void storeBe(uint32_t v, uint8_t *p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One output column of the last round: SubBytes and ShiftRows, no MixColumns; row i comes
// from column a, b, c, d in turn.
uint32_t lastRoundColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (uint32_t{kSbox[a >> 24]} << 24) | (uint32_t{kSbox[(b >> 16) & 0xFF]} << 16) |
         (uint32_t{kSbox[(c >> 8) & 0xFF]} << 8) | kSbox[d & 0xFF];
}

uint32_t subWord(uint32_t w) {
  return lastRoundColumn(w, w, w, w);
}

// w must have room for 4 * (rounds + 1) words: 44 for a 128-bit key, 52 for 192 and 60 for 256,
// which fills roundKeys exactly.
void expandKey(const uint8_t *key, int keyWords, int rounds, uint32_t *w) {
  for (int i = 0; i < keyWords; ++i)
    w[i] = loadBe(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = keyWords; i < 4 * (rounds + 1); ++i) {
    uint32_t temp = w[i - 1];
    if (i % keyWords == 0) {
      // Rotating right by 24 bits is rotating left by one byte.
      temp = subWord(rotr32(temp, 24)) ^ (uint32_t{rcon} << 24);
      // Doubled in the field, not as an integer: after 0x80 come 0x1B and 0x36, which a 128-bit
      // key needs for its last two rounds.
      rcon = gfMul(rcon, 2);
    } else if (keyWords > 6 && i % keyWords == 4) {
      // Only 256-bit keys, with 8 words, get this extra substitution halfway through each group.
      temp = subWord(temp);
    }
    w[i] = w[i - keyWords] ^ temp;
  }
}

// One output column of a middle round: the same with MixColumns, through the round tables.
uint32_t roundColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return kTe0[a >> 24] ^ kTe1[(b >> 16) & 0xFF] ^ kTe2[(c >> 8) & 0xFF] ^ kTe3[d & 0xFF];
}

// One block in place.
void encryptBlock(const AesContext &ctx, uint8_t *block) {
  const uint32_t *rk = ctx.roundKeys;
  uint32_t s0 = loadBe(block) ^ rk[0], s1 = loadBe(block + 4) ^ rk[1];
  uint32_t s2 = loadBe(block + 8) ^ rk[2], s3 = loadBe(block + 12) ^ rk[3];
  // Runs rounds - 1 times, as the last round has no MixColumns and follows separately.
  for (int round = 1; round < ctx.rounds; ++round) {
    rk += 4;
    // Taking each row from a different column does ShiftRows. Each result needs all four old
    // columns, so s0 to s3 may change only after t3 is computed.
    const uint32_t t0 = roundColumn(s0, s1, s2, s3) ^ rk[0];
    const uint32_t t1 = roundColumn(s1, s2, s3, s0) ^ rk[1];
    const uint32_t t2 = roundColumn(s2, s3, s0, s1) ^ rk[2];
    const uint32_t t3 = roundColumn(s3, s0, s1, s2) ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  storeBe(lastRoundColumn(s0, s1, s2, s3) ^ rk[0], block);
  storeBe(lastRoundColumn(s1, s2, s3, s0) ^ rk[1], block + 4);
  storeBe(lastRoundColumn(s2, s3, s0, s1) ^ rk[2], block + 8);
  storeBe(lastRoundColumn(s3, s0, s1, s2) ^ rk[3], block + 12);
}

void xorInto(uint8_t *target, const uint8_t *source, int count) {
  for (int i = 0; i < count; ++i)
    target[i] ^= source[i];
}

// Also checks that rounds fits the key length (10, 12 or 14), since encryptBlock trusts it to stay
// within roundKeys.
bool hasKey(const AesContext &ctx) {
  return (ctx.keyBits == 128 || ctx.keyBits == 192 || ctx.keyBits == 256) &&
         ctx.rounds == ctx.keyBits / 32 + 6;
}

} // namespace

int32_t AesCbcInitEncrypt(const uint8_t *key, uint16_t keyBits, const uint8_t *iv,
                          AesContext &context) {
  // Clears the finished mark, so a used context can take a new message.
  context.flags = 0;
  context.direction = 0;
  int32_t result = kAesOk;
  if (keyBits == 128 || keyBits == 192 || keyBits == 256) {
    context.keyBits = keyBits;
    context.rounds = static_cast<uint16_t>(keyBits / 32 + 6);
    expandKey(key, keyBits / 32, context.rounds, context.roundKeys);
  } else {
    // Leave no stale key behind that a later encryption could run with.
    context.keyBits = 0;
    context.rounds = 0;
    result = kAesBadKeyLength;
  }
  std::memcpy(context.chaining, iv, sizeof context.chaining);
  return result;
}

int32_t AesCbcEncrypt(const uint8_t *source, uint8_t *destination, int32_t length,
                      AesContext &context) {
  // All checks come before the first write. Null buffers pass when the length is 0.
  if (context.direction != 0)
    return kAesNotForEncryption;
  if (!hasKey(context))
    return kAesBadKeyLength;
  if (length > 0 && (!source || !destination))
    return kAesMissingBuffer;
  if (length < 0)
    return kAesShortLength;
  const int32_t partial = length % 16;
  int32_t wholeBlocks = length / 16;
  if (partial > 0) {
    if (wholeBlocks == 0)
      return kAesShortLength;
    // For 40 bytes, partial is 8 and wholeBlocks drops from 2 to 1: bytes 0 to 15 are chained as
    // usual, 16 to 39 go through the stealing below.
    --wholeBlocks; // the last whole block takes part in the stealing
  }
  if (context.flags & 1)
    return kAesAlreadyFinished;

  for (int32_t i = 0; i < wholeBlocks; ++i) {
    // The chaining block doubles as work space: the source block is read before its place is
    // written, so encrypting in place works.
    xorInto(context.chaining, source + 16 * i, 16);
    encryptBlock(context, context.chaining);
    std::memcpy(destination + 16 * i, context.chaining, 16);
  }
  if (partial > 0) {
    // In the 40-byte example lastWhole is 16 and tail is 32.
    const int32_t lastWhole = 16 * wholeBlocks;
    const int32_t tail = lastWhole + 16;
    xorInto(context.chaining, source + lastWhole, 16);
    encryptBlock(context, context.chaining);
    std::memcpy(context.stolen, context.chaining, 16);
    // The zero padding of the partial block leaves the rest of the stolen block as it is.
    xorInto(context.chaining, source + tail, partial);
    encryptBlock(context, context.chaining);
    // The last two blocks are stored swapped: bytes 16 to 31 get the final cipher block, 32 to 39
    // the first 8 bytes of the stolen one, so the length stays 40. Both writes must follow the
    // reads above, or an in-place call would overwrite its own tail.
    std::memcpy(destination + lastWhole, context.chaining, 16);
    std::memcpy(destination + tail, context.stolen, static_cast<size_t>(partial));
    context.flags |= 1;
  }
  return kAesOk;
}

void EncryptLoader(uint8_t *buffer, int32_t &length, const uint8_t *key16, const uint8_t *iv16,
                   const AesLogSink &log) {
  AesContext context;
  if (AesCbcInitEncrypt(key16, 128, iv16, context) != kAesOk) {
    // An empty sink is allowed; calling it unchecked would throw.
    if (log)
      log(4, "Encrypt init error");
    return;
  }
  // length is not changed, as the ciphertext is as long as the input. A buffer of 1 to 15 bytes is
  // refused and ends in the log line.
  if (AesCbcEncrypt(buffer, buffer, length, context) != kAesOk && log)
    log(4, "Encrypt error");
}

} // namespace kelvaup::support
