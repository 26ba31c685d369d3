// The serial framer and the dispatch while a ReadFlash runs: the box's bytes arrive in pieces
// as the port's receive events hand them over.
//
// Input: one byte for the clock's step per pump (4 ms units, so partial packets can go stale),
// one for the piece size (1-256), then the bytes the box sends.
#include "FuzzTarget.h"
#include "LinkFuzz.h"

#include "engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const int stepMs = input.byte() * 4;
  const qsizetype piece = input.byte() + 1;
  ReadFlashRun run(kDeviceSerial, {10, 0, 0, 15}, stepMs);
  run.run([&] {
    const QByteArrayView bytes = input.take(piece);
    ReceiveSerialBytes(run.ctx, run.host, bytes.data(), static_cast<int>(bytes.size()));
    return !bytes.isEmpty();
  });
  run.checkInvariants();
  return 0;
}
