#pragma once
// AES encryption in CBC mode with ciphertext stealing, used to encrypt the flash loaders of the
// models whose boot ROM only accepts encrypted code. Encryption only: the box decrypts.
// Nothing here allocates or keeps global state; the caller owns the context.

#include <cstdint>
#include <functional>

namespace kelvaup::support {

struct AesContext {
  uint32_t roundKeys[60]; // 15 round keys of 16 bytes, as big-endian words; AES-128 fills 11
  uint8_t chaining[16];   // the IV at set-up, then the last ciphertext block
  uint8_t stolen[16];     // the second-to-last ciphertext block of a final partial block
  uint16_t rounds;        // 10, 12 or 14
  uint16_t keyBits;       // 128, 192 or 256
  uint8_t direction;      // 0 = set up for encryption; anything else is refused
  uint8_t flags;          // bit 0: a final partial block was processed
};

enum AesResult : int32_t {
  kAesOk = 0,
  kAesBadKeyLength = -1,     // key bits not 128, 192 or 256 (also: context without a key)
  kAesNotForEncryption = -2, // context set up for the other direction
  kAesShortLength = -3,      // 1 to 15 bytes, or a negative length
  kAesAlreadyFinished = -4,  // a final partial block was already processed
  kAesMissingBuffer = -6,    // source or destination missing for a positive length
};

// Expands the key and loads the 16-byte IV. The IV is loaded even when the key length is refused.
int32_t AesCbcInitEncrypt(const uint8_t *key, uint16_t keyBits, const uint8_t *iv,
                          AesContext &context);

// Encrypts length bytes from source to destination (may be the same buffer). Whole blocks chain
// across calls; a trailing partial block (length 16n + r, n >= 1) is handled by ciphertext
// stealing and ends the context. On an error not a byte of destination is written.
int32_t AesCbcEncrypt(const uint8_t *source, uint8_t *destination, int32_t length,
                      AesContext &context);

// level, text: one log line (the caller adds the line end).
using AesLogSink = std::function<void(int level, const char *text)>;

// Encrypts length bytes of buffer in place with a 128-bit key and IV. Never fails loudly: on an
// error the buffer stays as it was and the failure is logged at level 4.
void EncryptLoader(uint8_t *buffer, int32_t &length, const uint8_t *key16, const uint8_t *iv16,
                   const AesLogSink &log);

} // namespace kelvaup::support
