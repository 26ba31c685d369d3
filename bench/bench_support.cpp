// CRC-32 and AES throughput beside zlib's crc32 and OpenSSL's AES-128-CBC, all on the same
// 1 MiB buffer. OpenSSL uses the CPU's AES instructions where present, our AES uses tables.
#include "support/aes.h"
#include "support/crc32.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace kelvaup::support;

namespace {

// 1 << 20 is 1,048,576 bytes: a multiple of the 16-byte AES block, so CBC without padding ends on
// a whole block, and of 0x8000, which gives 32 equal CRC chunks.
constexpr size_t kBufferSize = 1 << 20;
constexpr uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                              0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The static is filled on the first call and shared afterwards. Each benchmark calls this before
// its loop, so filling is not timed, and the fixed seed gives the same bytes on every run.
const std::vector<uint8_t> &buffer() {
  static const std::vector<uint8_t> data = [] {
    std::mt19937 rng(42);
    std::vector<uint8_t> bytes(kBufferSize);
    for (auto &b : bytes)
      b = static_cast<uint8_t>(rng());
    return bytes;
  }();
  return data;
}

// The CRC interfaces take at most 65535 bytes per call; chunk as callers do.
template <uint32_t (*Update)(uint32_t, const uint8_t *, uint16_t)>
void BM_OwnCrc(benchmark::State &state) {
  const auto &data = buffer();
  for (auto _ : state) {
    // The register is carried from chunk to chunk, so it must start outside the inner loop.
    uint32_t reg = 0xFFFFFFFF;
    // 0x8000 (32768) fits the uint16_t length; a chunk of 0x10000 would be cast to 0.
    for (size_t off = 0; off < data.size(); off += 0x8000)
      reg = Update(reg, data.data() + off,
                   static_cast<uint16_t>(std::min<size_t>(0x8000, data.size() - off)));
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ZlibCrc32(benchmark::State &state) {
  const auto &data = buffer();
  // zlib takes the whole buffer in one call and applies the initial and final inversion itself,
  // hence the 0.
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_AesCbcEncrypt(benchmark::State &state) {
  const auto &data = buffer();
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    // The context is set up again in each pass, so every pass starts from the same IV and the key
    // setup is part of the measured time, as in the OpenSSL benchmark.
    AesContext ctx;
    AesCbcInitEncrypt(kKey, 128, kIv, ctx);
    if (AesCbcEncrypt(data.data(), out.data(), static_cast<int32_t>(data.size()), ctx) != 0)
      state.SkipWithError("AesCbcEncrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_OpensslAes128Cbc(benchmark::State &state) {
  const auto &data = buffer();
  // One spare block, as EVP_EncryptUpdate may in general write more than it was given; with whole
  // blocks from a fresh start it writes exactly data.size().
  std::vector<uint8_t> out(data.size() + 16);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int written = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, kKey, kIv);
    // No final call follows: the input is whole blocks, so the update has already written all of
    // the output.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, data.data(),
                          static_cast<int>(data.size())) != 1)
      state.SkipWithError("EVP_EncryptUpdate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK_TEMPLATE(BM_OwnCrc, UpdateCrc32)->Name("UpdateCrc32");
BENCHMARK_TEMPLATE(BM_OwnCrc, UpdateCrc32Msb)->Name("UpdateCrc32Msb");
BENCHMARK(BM_ZlibCrc32)->Name("zlib crc32");
BENCHMARK(BM_AesCbcEncrypt)->Name("AesCbcEncrypt AES-128");
BENCHMARK(BM_OpensslAes128Cbc)->Name("OpenSSL AES-128-CBC");
