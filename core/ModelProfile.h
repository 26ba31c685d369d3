#pragma once
// The per-model flags and flash geometry set when the loader is prepared and cleared at
// Disconnect, and the size of the buffer holding the prepared loader. Flags are -1 (set) or 0
// (clear).

#include <cstdint>

namespace kelvaup::core {

struct BoxProfile {
  int32_t LoaderSize = 0;
  int32_t LoaderCrc = 0;
  int32_t ShowPing = 0;
  int32_t UseLockBits = 0;
  int32_t UseErase = 0;
  int32_t VerifyFlashCrc = 0;
  int32_t ShowBackup = 0;
  int32_t Has2ndStage = 0;
  int32_t Show2ndStage = 0;
  int32_t HttpMode = 0;
  int32_t RamAddress = 0;
  int32_t FlashProgressMax = 0;
  int32_t FlashBase = 0;
  int32_t FlashSize = 0;
  int32_t LockBitsEnd = 0;
  int32_t SectorSize = 0;
};

constexpr int kLoaderBufferSize = 0xA0000;

} // namespace kelvaup::core
