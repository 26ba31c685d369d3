/*
 * Carries out what the box sends during a command: stream blocks go into dl_buffer, position
 * reports go to the progress bar. A block that does not fit throws LinkRangeError, which
 * DispatchPacket catches and turns into handler_failed without acknowledging the block.
 */
#include "link/handlers.h"
#include "link/packet.h"

#include "core/Host.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kelvaup::link {

using core::Host;

int32_t HandleDataBlock(kv_context &ctx, Host &host, std::span<const uint8_t> packet) {
  const PacketView view(packet);
  const auto address = static_cast<int32_t>(view.word(kBlockAddressAt));
  const uint32_t count = view.word(kBlockCountAt);
  // Subtracted in 64 bits so that it cannot overflow. With dl_base 0x10000, a block at 0x12800 has
  // offset 10240, a multiple of the step, so the display moves.
  const int64_t offset = int64_t{address} - int64_t{static_cast<uint32_t>(ctx.dl_base)};
  if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max())
    throw LinkRangeError("data block at " + std::to_string(address) + " is too far from the base");
  if (offset % kDataProgressStep == 0) {
    host.setProgress(static_cast<int>(offset));
    host.setPanel(2, QStringLiteral(" Bytes=%1").arg(offset));
  }
  const size_t start = static_cast<uint32_t>(offset); // a negative offset lands far outside
  const size_t packetLength = std::min<size_t>(PacketLength(packet), packet.size());
  // count is compared with the room left, as start + count could wrap; the first test keeps the
  // subtraction from going below zero. In a 4096-byte buffer, start 4000 leaves room for 96 bytes.
  const bool insideBuffer = start < ctx.dl_buffer.size() && count <= ctx.dl_buffer.size() - start;
  const bool insidePacket =
      packetLength >= kWriteMemoryHeader && count <= packetLength - kWriteMemoryHeader;
  if (!insideBuffer || !insidePacket)
    throw LinkRangeError("data block of " + std::to_string(count) + " bytes at offset " +
                         std::to_string(offset) + " lies outside the download buffer or packet");
  const std::span<const uint8_t> data = view.field(kBlockDataAt, count);
  std::copy(data.begin(), data.end(), ctx.dl_buffer.begin() + static_cast<ptrdiff_t>(start));
  return 0;
}

int32_t HandleProgress(kv_context &, Host &host, std::span<const uint8_t> packet) {
  host.setProgress(static_cast<int32_t>(PacketView(packet).word(kProgressAt)));
  host.repaint();
  return 0;
}

} // namespace kelvaup::link
