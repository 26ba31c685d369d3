#pragma once
// The box ROM's side of the encrypted loaders: AES-128 decryption in CBC mode with ciphertext
// stealing, last two blocks in CS2 order (a final partial block follows the full block that
// carries its padding). Independent of the program's encryption on purpose, so a fault there
// shows up here.

#include <array>
#include <cstdint>
#include <vector>

class Aes128Decryptor {
public:
  explicit Aes128Decryptor(const uint8_t key[16]);
  void decryptBlock(const uint8_t in[16], uint8_t out[16]) const;

private:
  std::array<std::array<uint8_t, 16>, 11> roundKeys_{};
};

// Decrypts data in place. False (data unchanged) when it is shorter than one block.
bool DecryptCbcCs2(const uint8_t key[16], const uint8_t iv[16], std::vector<uint8_t> &data);
