/*
 * Decrypts AES-128 in CBC mode, in place and for any length from 16 bytes up. The constructor
 * expands the key into 11 round keys, decryptBlock applies them from last to first, and
 * DecryptCbcCs2 chains the blocks and untangles the last two when the length is not a multiple of
 * 16. Key expansion and decryption share one pair of substitution tables, computed on first use.
 */
#include "sim/AesDecrypt.h"

#include <algorithm>

namespace {

struct Tables {
  uint8_t sbox[256];
  uint8_t inverse[256];
};

// Doubles x in GF(2^8): when bit 7 is shifted out, 0x1B is XORed in to reduce the result. 0x57
// gives 0xAE, and 0xAE gives 0x47.
uint8_t xtime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add with XOR as the addition. For 3 times 7 the terms are 3, 6 and 12, and 3 ^ 6 ^ 12
// is 9.
uint8_t multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1)
      product ^= a;
  return product;
}

uint8_t rotl8(uint8_t x, int shift) {
  return static_cast<uint8_t>((x << shift) | (x >> (8 - shift)));
}

// The S-box from its definition: multiplicative inverse in GF(2^8), then the affine map.
Tables makeTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    // Zero has no inverse and keeps 0, so its entry becomes 0x63. For 1 the inverse is 1 and the
    // entry 0x7C.
    uint8_t inverse = 0;
    for (int j = 1; i != 0 && j < 256; ++j)
      if (multiply(static_cast<uint8_t>(i), static_cast<uint8_t>(j)) == 1) {
        inverse = static_cast<uint8_t>(j);
        break;
      }
    const uint8_t s = inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                      rotl8(inverse, 4) ^ 0x63;
    t.sbox[i] = s;
    t.inverse[s] = static_cast<uint8_t>(i);
  }
  return t;
}

const Tables &tables() {
  // Built once, at the first call, since the search for inverses tries up to 255 products per
  // entry.
  static const Tables t = makeTables();
  return t;
}

void addRoundKey(uint8_t state[16], const std::array<uint8_t, 16> &key) {
  for (int i = 0; i < 16; ++i)
    state[i] ^= key[i];
}

// State bytes are column-major: byte r + 4c is row r of column c.
void invShiftRows(uint8_t s[16]) {
  // Row r moves right by r columns, so index 13 (row 1, column 3) goes to index 1. The copy is
  // needed because the moves overlap.
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      t[r + 4 * ((c + r) % 4)] = s[r + 4 * c];
  std::copy_n(t, 16, s);
}

void invSubBytes(uint8_t s[16]) {
  for (int i = 0; i < 16; ++i)
    s[i] = tables().inverse[s[i]];
}

void invMixColumns(uint8_t s[16]) {
  for (int c = 0; c < 4; ++c) {
    uint8_t *col = s + 4 * c;
    // All four bytes are read first, as each result needs the old values of the whole column.
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = multiply(a0, 14) ^ multiply(a1, 11) ^ multiply(a2, 13) ^ multiply(a3, 9);
    col[1] = multiply(a0, 9) ^ multiply(a1, 14) ^ multiply(a2, 11) ^ multiply(a3, 13);
    col[2] = multiply(a0, 13) ^ multiply(a1, 9) ^ multiply(a2, 14) ^ multiply(a3, 11);
    col[3] = multiply(a0, 11) ^ multiply(a1, 13) ^ multiply(a2, 9) ^ multiply(a3, 14);
  }
}

void xorInto(uint8_t *target, const uint8_t *other, size_t count) {
  for (size_t i = 0; i < count; ++i)
    target[i] ^= other[i];
}

} // namespace

Aes128Decryptor::Aes128Decryptor(const uint8_t key[16]) {
  std::copy_n(key, 16, roundKeys_[0].begin());
  // Doubles each round: 1, 2, 4 up to 0x80, then 0x1B and 0x36.
  uint8_t rcon = 1;
  for (int round = 1; round <= 10; ++round) {
    const auto &prev = roundKeys_[round - 1];
    auto &next = roundKeys_[round];
    // The previous key's last four bytes, rotated by one and substituted; the round constant goes
    // into the first only.
    const uint8_t temp[4] = {static_cast<uint8_t>(tables().sbox[prev[13]] ^ rcon),
                             tables().sbox[prev[14]], tables().sbox[prev[15]],
                             tables().sbox[prev[12]]};
    for (int i = 0; i < 4; ++i)
      next[i] = prev[i] ^ temp[i];
    // Uses bytes of next written four steps before, so the order must stay ascending.
    for (int i = 4; i < 16; ++i)
      next[i] = prev[i] ^ next[i - 4];
    rcon = xtime(rcon);
  }
}

void Aes128Decryptor::decryptBlock(const uint8_t in[16], uint8_t out[16]) const {
  uint8_t state[16];
  // Working on a copy lets in and out be the same buffer.
  std::copy_n(in, 16, state);
  addRoundKey(state, roundKeys_[10]);
  for (int round = 9; round >= 1; --round) {
    invShiftRows(state);
    invSubBytes(state);
    // The key is added before invMixColumns, which lets the round keys be used as expanded. The
    // last round, below, has no column mixing.
    addRoundKey(state, roundKeys_[round]);
    invMixColumns(state);
  }
  invShiftRows(state);
  invSubBytes(state);
  addRoundKey(state, roundKeys_[0]);
  std::copy_n(state, 16, out);
}

bool DecryptCbcCs2(const uint8_t key[16], const uint8_t iv[16], std::vector<uint8_t> &data) {
  if (data.size() < 16)
    return false;
  const Aes128Decryptor aes(key);
  const size_t tail = data.size() % 16;
  // 40 bytes have a tail of 8 and one plain block before the pair; 32 bytes have no tail and two
  // plain blocks. With 17 to 31 bytes there is none, and the pair chains from the IV.
  const size_t plainBlocks = data.size() / 16 - (tail ? 1 : 0); // blocks before the stolen pair
  uint8_t chain[16];
  std::copy_n(iv, 16, chain);
  for (size_t b = 0; b < plainBlocks; ++b) {
    uint8_t *block = data.data() + 16 * b;
    uint8_t cipher[16];
    // Decrypting in place overwrites the ciphertext that the next block is chained with.
    std::copy_n(block, 16, cipher);
    aes.decryptBlock(cipher, block);
    xorInto(block, chain, 16);
    std::copy_n(cipher, 16, chain);
  }
  if (tail == 0)
    return true;

  // The full block D = E(C' ^ (partial padded with C's tail)); the partial block T holds the
  // first bytes of C', the ciphertext the plain chain would have produced.
  uint8_t *full = data.data() + 16 * plainBlocks;
  uint8_t *partial = full + 16;
  uint8_t x[16];
  // With the last plaintext padded with zeros, x is that plaintext XOR C'. Behind the first tail
  // bytes x is therefore C' itself, and before them XOR with T gives the plaintext.
  aes.decryptBlock(full, x);
  uint8_t stolen[16]; // C'
  std::copy_n(partial, tail, stolen);
  std::copy(x + tail, x + 16, stolen + tail);
  uint8_t lastPartial[16];
  std::copy_n(x, tail, lastPartial);
  xorInto(lastPartial, partial, tail);
  // Overwrites D, which is no longer needed once x has been computed.
  aes.decryptBlock(stolen, full);
  xorInto(full, chain, 16);
  std::copy_n(lastPartial, tail, partial);
  return true;
}
