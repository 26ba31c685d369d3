// The serial framer and the dispatch while a ReadFlash runs: the box's bytes arrive in pieces
// as the port's receive events hand them over.
//
// Input: one byte for the clock's step per pump (bits 0-6, 8 ms units, so partial packets can go
// stale) and the link's transport (bit 7: attached over UDP, where the serial line is still
// framed but the UDP socket stays silent), one for the piece size (1-256), then the bytes the box
// sends.
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/LinkFuzz.h"

#include "link/engine.h"

using namespace kelvaup::link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t head = input.byte();
  const qsizetype piece = input.byte() + 1;
  ReadFlashRun run(head & 0x80 ? kDeviceUdp : kDeviceSerial, {10, 0, 0, 15}, (head & 0x7F) * 8);
  run.run([&] {
    const QByteArrayView bytes = input.take(piece);
    ReceiveSerialBytes(run.ctx, run.host, bytes.data(), static_cast<int>(bytes.size()));
    return !bytes.isEmpty();
  });
  run.checkInvariants();
  return 0;
}
