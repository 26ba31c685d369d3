// The box's own decryption of encrypted loaders, against FIPS-197 and OpenSSL's encryption.

#include "sim/AesDecrypt.h"
#include "tests/integration/sim/SimClient.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives the unsigned, resizable form that DecryptCbcCs2 takes and overwrites with the plain text.
std::vector<uint8_t> bytes(const QByteArray &b) {
  return {b.begin(), b.end()};
}

const QByteArray kKey = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

} // namespace

// A single block without chaining, so a failure here points at the cipher itself and not at the
// handling of the last blocks.
TEST(SimAes, DecryptsTheFips197Example) {
  const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  const QByteArray cipher = QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  uint8_t plain[16];
  Aes128Decryptor(reinterpret_cast<const uint8_t *>(key.constData()))
      .decryptBlock(reinterpret_cast<const uint8_t *>(cipher.constData()), plain);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(plain), 16),
            QByteArray::fromHex("00112233445566778899aabbccddeeff"));
}

TEST(SimAes, UndoesCbcWithCiphertextStealing) {
  // Whole blocks (no stealing), one block plus a byte, and tails of every kind of length.
  for (const int length : {16, 48, 17, 31, 47, 1000, 283860}) {
    SCOPED_TRACE(length);
    QByteArray plain(length, 0);
    // The i / 256 part breaks the 256-byte period of i * 7: byte 0 is 0 and byte 256 is 1, so
    // blocks that far apart cannot be swapped unnoticed.
    for (int i = 0; i < length; ++i)
      plain[i] = char(i * 7 + i / 256);
    const QByteArray cipher = EncryptCs2(kKey, kIv, plain);
    // Equal size proves that no padding was added, and also catches a failed encryption, which
    // returns nothing.
    ASSERT_EQ(cipher.size(), length);
    std::vector<uint8_t> data = bytes(cipher);
    ASSERT_TRUE(DecryptCbcCs2(reinterpret_cast<const uint8_t *>(kKey.constData()),
                              reinterpret_cast<const uint8_t *>(kIv.constData()), data));
    EXPECT_EQ(data, bytes(plain));
  }
}

// Stealing borrows from a full block, so 15 bytes cannot be decrypted. The refusal must also leave
// the data as it was.
TEST(SimAes, RefusesLessThanOneBlock) {
  std::vector<uint8_t> data(15, 0xAB);
  EXPECT_FALSE(DecryptCbcCs2(reinterpret_cast<const uint8_t *>(kKey.constData()),
                             reinterpret_cast<const uint8_t *>(kIv.constData()), data));
  EXPECT_EQ(data, std::vector<uint8_t>(15, 0xAB));
}
