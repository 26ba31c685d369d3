#include "sim/MemoryMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool contains(uint64_t base, uint64_t size, uint64_t address, uint64_t length) {
  // The end is exclusive: NOR flash ends at 0x80000000, so 0x10 bytes at 0x7FFFFFF0 fit and 0x11
  // do not. The 64-bit sum keeps 32-bit addresses and lengths from wrapping.
  return address >= base && address + length <= base + size;
}

} // namespace

MemoryMap::MemoryMap(FlashKind kind) : kind_(kind) {
  const uint32_t flashSize = kind == FlashKind::Nand ? kNandSize : kNorSize;
  ram_.assign(kind == FlashKind::Nand ? kNandSize : kNorSize, 0);
  flash_.assign(flashSize, 0xFF);
  locked_.assign(flashSize / kSectorSize, false);
  freshFlash();
  powerOn();
}

void MemoryMap::freshFlash() {
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  if (isNor())
    fillBootMonitor();
}

void MemoryMap::powerOn() {
  std::fill(ram_.begin(), ram_.end(), 0);
  std::fill(locked_.begin(), locked_.end(), false);
  if (isNor())
    for (uint32_t s = sectorCount() - kBootMonitorSectors; s < sectorCount(); ++s)
      locked_[s] = true;
}

void MemoryMap::fillBootMonitor() {
  // 16-byte lines naming their own address: easy to spot in a hex dump or a backup file.
  const uint32_t start = flashSize() - kBootMonitorSectors * kSectorSize;
  for (uint32_t offset = start; offset < flashSize(); offset += 16) {
    char line[17];
    // The text is exactly 16 characters; the 17th byte holds the terminator, which is not copied.
    std::snprintf(line, sizeof line, "BMON@%08X  \n", kFlashBase + offset);
    std::memcpy(&flash_[offset], line, 16);
  }
}

void MemoryMap::loadFlash(const std::vector<uint8_t> &image) {
  // A shorter image leaves the rest of the flash as it was.
  std::copy_n(image.begin(), std::min(image.size(), flash_.size()), flash_.begin());
}

bool MemoryMap::inRam(uint32_t address, uint64_t length) const {
  return contains(kRamBase, ram_.size(), address, length);
}

bool MemoryMap::inFlash(uint32_t address, uint64_t length) const {
  return contains(kFlashBase, flash_.size(), address, length);
}

bool MemoryMap::writeRam(uint32_t address, const uint8_t *data, uint32_t length) {
  if (!inRam(address, length))
    return false;
  std::copy_n(data, length, ram_.begin() + (address - kRamBase));
  return true;
}

const uint8_t *MemoryMap::read(uint32_t address, uint64_t length) const {
  if (inRam(address, length))
    return ram_.data() + (address - kRamBase);
  if (inFlash(address, length))
    return flash_.data() + (address - kFlashBase);
  return nullptr;
}

void MemoryMap::eraseSector(uint32_t sector) {
  std::fill_n(flash_.begin() + sector * kSectorSize, kSectorSize, 0xFF);
}

void MemoryMap::program(uint32_t flashAddress, uint32_t ramAddress, uint32_t length) {
  uint8_t *target = flash_.data() + (flashAddress - kFlashBase);
  const uint8_t *source = ram_.data() + (ramAddress - kRamBase);
  if (isNor())
    for (uint32_t i = 0; i < length; ++i)
      target[i] &= source[i];
  else
    std::copy_n(source, length, target);
}
