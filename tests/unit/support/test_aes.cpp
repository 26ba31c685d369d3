// AES-CBC with ciphertext stealing against independent oracles: the FIPS-197 example vectors and
// OpenSSL's AES-CBC (whole blocks directly, the stolen tail through its defining construction).
#include "support/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kelvaup::support;

namespace {

using Bytes = std::vector<uint8_t>;

// Consumes two digits per byte, so "0001" gives 00 01. The bound i + 1 < hex.size() drops an odd
// last digit and makes an empty string give an empty vector.
Bytes fromHex(const std::string &hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The same count and seed give the same bytes on every run, because the output sequence of mt19937
// is fixed by the C++ standard. A failure can therefore be reproduced.
Bytes randomBytes(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto &b : out)
    b = static_cast<uint8_t>(rng());
  return out;
}

// Plain CBC without padding; plain.size() must be a multiple of 16.
Bytes opensslCbc(const Bytes &key, const Bytes &iv, const Bytes &plain) {
  // A key that is neither 16 nor 24 bytes selects AES-256, so the caller must then supply 32 bytes
  // or OpenSSL reads past the vector.
  const EVP_CIPHER *cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // One spare block of room for OpenSSL's output; the resize at the end cuts it back to what was
  // written.
  Bytes out(plain.size() + 16);
  int written = 0, final = 0;
  // EXPECT is used here because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()), 1);
  // With padding left on, the final call would append a whole extra block to block-aligned input:
  // 16 bytes in would give 32 out.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &written, plain.data(),
                              static_cast<int>(plain.size())),
            1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final), 1);
  out.resize(static_cast<size_t>(written + final));
  return out;
}

// The stolen tail by definition: CBC over the zero-padded message, then the last full output
// block is the encryption of the padded partial block, followed by the first r bytes of the
// second-to-last CBC block.
Bytes expectedStealing(const Bytes &key, const Bytes &iv, const Bytes &plain) {
  // Needs more than 16 bytes and a partial last block. With r = 0 the resize below would add a
  // full zero block, and under 16 bytes there is one CBC block, so cbc.size() - 32 would wrap
  // around.
  const size_t r = plain.size() % 16;
  Bytes padded = plain;
  padded.resize(plain.size() - r + 16, 0);
  const Bytes cbc = opensslCbc(key, iv, padded);
  // For 87 bytes r is 7 and the padded size is 96, so last is 80 and secondLast is 64. The result
  // is 64 + 16 + 7 = 87 bytes, the length of the message.
  const size_t last = cbc.size() - 16, secondLast = cbc.size() - 32;
  Bytes out(cbc.begin(), cbc.begin() + static_cast<long>(secondLast));
  out.insert(out.end(), cbc.begin() + static_cast<long>(last), cbc.end());
  out.insert(out.end(), cbc.begin() + static_cast<long>(secondLast),
             cbc.begin() + static_cast<long>(secondLast + r));
  return out;
}

// Takes the key size in bytes and passes it on in bits, so 16 becomes 128. Each call gives a
// context whose chain starts at the IV.
AesContext initialised(const Bytes &key, const Bytes &iv) {
  AesContext ctx;
  EXPECT_EQ(AesCbcInitEncrypt(key.data(), static_cast<uint16_t>(key.size() * 8), iv.data(), ctx),
            0);
  return ctx;
}

// The output has exactly the input's length, since stealing adds no padding. The call advances
// ctx, so a second message needs a new context to start from the IV.
Bytes encrypt(AesContext &ctx, const Bytes &plain) {
  Bytes out(plain.size());
  EXPECT_EQ(AesCbcEncrypt(plain.data(), out.data(), static_cast<int32_t>(plain.size()), ctx), 0);
  return out;
}

const Bytes kIv = fromHex("000102030405060708090a0b0c0d0e0f");

} // namespace

TEST(Aes, Fips197AppendixC) {
  const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  const std::pair<const char *, const char *> vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto &[key, cipher] : vectors) {
    // With a zero IV one CBC block is the bare block cipher.
    AesContext ctx = initialised(fromHex(key), Bytes(16, 0));
    EXPECT_EQ(encrypt(ctx, plain), fromHex(cipher)) << key;
  }
}

// OpenSSL encrypts the 640 bytes in one go; the same result must come from one in-place call and
// from a series of calls sharing a context.
TEST(Aes, WholeBlocksMatchOpensslAndChainAcrossCalls) {
  const Bytes plain = randomBytes(16 * 40, 1);
  for (size_t keyBytes : {16, 24, 32}) {
    const Bytes key = randomBytes(keyBytes, static_cast<unsigned>(keyBytes));
    const Bytes expected = opensslCbc(key, kIv, plain);

    AesContext ctx = initialised(key, kIv);
    Bytes inPlace = plain;
    ASSERT_EQ(AesCbcEncrypt(inPlace.data(), inPlace.data(), 16 * 40, ctx), 0);
    EXPECT_EQ(inPlace, expected) << "in place, key bytes " << keyBytes;

    // Whole-block calls continue the chain, empty calls included.
    ctx = initialised(key, kIv);
    Bytes chunked(plain.size());
    size_t offset = 0;
    // The sizes add up to 640 bytes, or 1 + 0 + 3 + 10 + 15 + 11 = 40 blocks. The zero comes after
    // the first block, so it would show an empty call that disturbs a chain already under way.
    for (size_t chunk : {16, 0, 48, 160, 16 * 15, 16 * 11}) {
      ASSERT_EQ(AesCbcEncrypt(plain.data() + offset, chunked.data() + offset,
                              static_cast<int32_t>(chunk), ctx),
                0);
      offset += chunk;
    }
    // Guards the list above: if its sizes no longer covered the plaintext, the comparison below
    // would fail for the wrong reason.
    ASSERT_EQ(offset, plain.size());
    EXPECT_EQ(chunked, expected) << "chunked, key bytes " << keyBytes;
  }
}

// More whole blocks than a 16-bit count holds, in one call.
TEST(Aes, MoreThan65535BlocksInOneCall) {
  const Bytes key = randomBytes(16, 12);
  // 65537 wraps to 1 in 16 bits, so a truncated count would encrypt a single block and leave the
  // rest of the output zero.
  const Bytes plain = randomBytes(16 * 65537, 13);
  AesContext ctx = initialised(key, kIv);
  EXPECT_EQ(encrypt(ctx, plain), opensslCbc(key, kIv, plain));
}

TEST(Aes, CiphertextStealingTail) {
  for (size_t keyBytes : {16, 24, 32}) {
    const Bytes key = randomBytes(keyBytes, 10 + static_cast<unsigned>(keyBytes));
    // Remainders are 1, 15, 1, 7 and 15 after one, one, two, five and five whole blocks. At 17 and
    // 31 bytes the stolen block is also the first one, chained straight from the IV.
    for (size_t length : {17, 31, 16 * 2 + 1, 16 * 5 + 7, 16 * 5 + 15}) {
      const Bytes plain = randomBytes(length, static_cast<unsigned>(length));
      const Bytes expected = expectedStealing(key, kIv, plain);
      ASSERT_EQ(expected.size(), length);

      AesContext ctx = initialised(key, kIv);
      EXPECT_EQ(encrypt(ctx, plain), expected) << "length " << length;

      // A context that has processed a tail refuses further data, so the in-place run has to
      // initialise again.
      ctx = initialised(key, kIv);
      Bytes inPlace = plain;
      ASSERT_EQ(AesCbcEncrypt(inPlace.data(), inPlace.data(), static_cast<int32_t>(length), ctx),
                0);
      EXPECT_EQ(inPlace, expected) << "in place, length " << length;
    }
  }
}

TEST(Aes, TailAfterEarlierWholeBlocksContinuesTheChain) {
  const Bytes key = randomBytes(16, 3);
  const Bytes plain = randomBytes(16 * 4 + 9, 4);
  AesContext ctx = initialised(key, kIv);
  Bytes out(plain.size());
  ASSERT_EQ(AesCbcEncrypt(plain.data(), out.data(), 32, ctx), 0);
  // The remaining 41 bytes are two whole blocks and a 9-byte tail. They match the one-pass result
  // only if the first call left its last ciphertext block as the chaining value.
  ASSERT_EQ(AesCbcEncrypt(plain.data() + 32, out.data() + 32, 16 * 2 + 9, ctx), 0);
  EXPECT_EQ(out, expectedStealing(key, kIv, plain));
}

TEST(Aes, InitRejectsOtherKeyLengthsButLoadsTheIv) {
  const Bytes key = randomBytes(32, 5);
  // 127, 129 and 255 sit right beside valid lengths, which catches a range check or rounding in
  // place of an exact match.
  for (uint16_t bits : {0, 64, 127, 129, 255, 512}) {
    AesContext ctx;
    EXPECT_EQ(AesCbcInitEncrypt(key.data(), bits, kIv.data(), ctx), -1) << bits;
    EXPECT_EQ(Bytes(ctx.chaining, ctx.chaining + 16), kIv) << bits;
    EXPECT_EQ(ctx.flags, 0);
    EXPECT_EQ(ctx.direction, 0);
  }
}

// Every refusal leaves the destination untouched.
TEST(Aes, ErrorCodesWriteNothing) {
  enum class Setup { Fresh, Decrypting, Finished, NoKey };
  struct Case {
    const char *name;
    Setup setup;
    bool source, destination;
    int32_t length;
    int32_t expected;
  };
  // Some rows fix which check wins when two apply. A decrypting context without a source gives -2,
  // not -6; 5 bytes after a tail give -3, not -4; an empty call after a tail gives -4 rather than
  // 0.
  const Case cases[] = {
      {"empty", Setup::Fresh, true, true, 0, 0},
      {"empty without buffers", Setup::Fresh, false, false, 0, 0},
      {"one byte", Setup::Fresh, true, true, 1, -3},
      {"fifteen bytes", Setup::Fresh, true, true, 15, -3},
      {"negative length", Setup::Fresh, true, true, -16, -3},
      {"no source", Setup::Fresh, false, true, 16, -6},
      {"no destination", Setup::Fresh, true, false, 16, -6},
      {"decrypting context", Setup::Decrypting, true, true, 32, -2},
      {"decrypting context, no source", Setup::Decrypting, false, true, 32, -2},
      {"after tail: whole blocks", Setup::Finished, true, true, 32, -4},
      {"after tail: another tail", Setup::Finished, true, true, 17, -4},
      {"after tail: empty", Setup::Finished, true, true, 0, -4},
      {"after tail: short", Setup::Finished, true, true, 5, -3},
      {"key length refused at init", Setup::NoKey, true, true, 32, -1},
  };
  const Bytes key = randomBytes(16, 6);
  const Bytes plain = randomBytes(64, 7);
  for (const Case &c : cases) {
    AesContext ctx = initialised(key, kIv);
    if (c.setup == Setup::Decrypting)
      ctx.direction = 1;
    if (c.setup == Setup::NoKey) {
      // The context already holds a good key from initialised, so the -1 expected later also shows
      // that a refused init makes the earlier key unusable.
      EXPECT_EQ(AesCbcInitEncrypt(key.data(), 100, kIv.data(), ctx), -1);
    }
    if (c.setup == Setup::Finished) {
      // 17 bytes is the shortest input with a stolen tail. It goes to a scratch buffer so that out
      // stays untouched for the check below.
      Bytes scratch(17);
      ASSERT_EQ(AesCbcEncrypt(plain.data(), scratch.data(), 17, ctx), 0);
    }
    // Taken after the setup, which may itself move the chain or set flags; only the call under
    // test is compared.
    const Bytes chainBefore(ctx.chaining, ctx.chaining + 16);
    const uint8_t flagsBefore = ctx.flags;
    // A nonzero fill makes stray zero writes visible as well.
    Bytes out(64, 0xA5);
    EXPECT_EQ(AesCbcEncrypt(c.source ? plain.data() : nullptr, c.destination ? out.data() : nullptr,
                            c.length, ctx),
              c.expected)
        << c.name;
    EXPECT_EQ(out, Bytes(64, 0xA5)) << c.name;
    // A refused call must not advance the chain either.
    EXPECT_EQ(Bytes(ctx.chaining, ctx.chaining + 16), chainBefore) << c.name;
    EXPECT_EQ(ctx.flags, flagsBefore) << c.name;
  }
}

TEST(Aes, EncryptLoaderEncryptsInPlaceOrLogsAtLevelFour) {
  const Bytes key = randomBytes(16, 8), iv = randomBytes(16, 9);
  std::vector<std::pair<int, std::string>> log;
  const AesLogSink sink = [&log](int level, const char *text) { log.emplace_back(level, text); };

  // 323 bytes, so the loader has to handle a 3-byte stolen tail as well as 20 whole blocks.
  const Bytes plain = randomBytes(16 * 20 + 3, 10);
  Bytes buffer = plain;
  int32_t length = static_cast<int32_t>(buffer.size());
  EncryptLoader(buffer.data(), length, key.data(), iv.data(), sink);
  EXPECT_EQ(buffer, expectedStealing(key, iv, plain));
  EXPECT_EQ(length, static_cast<int32_t>(plain.size()));
  EXPECT_TRUE(log.empty());

  // Ten bytes are less than one block, which the encryption refuses. The loader's failure is
  // observed through the sink, and the buffer must keep its contents.
  Bytes shortBuffer = randomBytes(10, 11);
  const Bytes original = shortBuffer;
  length = 10;
  EncryptLoader(shortBuffer.data(), length, key.data(), iv.data(), sink);
  EXPECT_EQ(shortBuffer, original);
  // ASSERT stops the test here if nothing was logged, since log[0] on an empty vector is undefined
  // behaviour.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], std::make_pair(4, std::string("Encrypt error")));
}
