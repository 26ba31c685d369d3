#pragma once
// The box's memories as the flash loader addresses them:
//   RAM    0x00800000 ..  staging area for images (0x800000 bytes; 0x2000000 on NAND boxes,
//                          whose largest image is that big)
//   flash  0x7F800000 ..  NOR: 0x800000 bytes in sectors of 0x20000, the top two sectors
//                          (0x7FFC0000, 0x7FFE0000) hold the boot monitor and start locked;
//                          NAND: 0x2000000 bytes in blocks of 0x20000, no lock bits.
// Erased flash reads 0xFF. Programming NOR can only clear bits, as on the real part, so an
// image copied over unerased flash comes out damaged.

#include "sim/SimModels.h"

#include <cstdint>
#include <vector>

class MemoryMap {
public:
  static constexpr uint32_t kRamBase = 0x800000;
  static constexpr uint32_t kFlashBase = 0x7F800000;
  static constexpr uint32_t kSectorSize = 0x20000;
  static constexpr uint32_t kNorSize = 0x800000;
  static constexpr uint32_t kNandSize = 0x2000000;
  static constexpr int kBootMonitorSectors = 2;

  explicit MemoryMap(FlashKind kind);

  // Power-on state of everything but the flash contents: RAM cleared, boot monitor locked.
  void powerOn();

  bool isNor() const { return kind_ == FlashKind::Nor; }
  uint32_t flashSize() const { return static_cast<uint32_t>(flash_.size()); }
  const std::vector<uint8_t> &flash() const { return flash_; }
  void loadFlash(const std::vector<uint8_t> &image); // from the flash base, at most its size
  // The flash of a box fresh from the factory: erased, the boot monitor in place.
  void freshFlash();

  bool inRam(uint32_t address, uint64_t length) const;
  bool inFlash(uint32_t address, uint64_t length) const;

  bool writeRam(uint32_t address, const uint8_t *data, uint32_t length);
  // RAM or flash; nullptr when the range is not entirely in one of them.
  const uint8_t *read(uint32_t address, uint64_t length) const;

  uint32_t sectorOf(uint32_t flashAddress) const {
    return (flashAddress - kFlashBase) / kSectorSize;
  }
  uint32_t sectorCount() const { return flashSize() / kSectorSize; }
  bool isLocked(uint32_t sector) const { return locked_[sector]; }
  void setLocked(uint32_t sector, bool locked) { locked_[sector] = locked; }
  bool hasLockBits() const { return isNor(); }

  void eraseSector(uint32_t sector);
  // Programs flash from RAM; the caller has checked both ranges.
  void program(uint32_t flashAddress, uint32_t ramAddress, uint32_t length);

private:
  void fillBootMonitor();

  FlashKind kind_;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> flash_;
  std::vector<bool> locked_;
};
