#pragma once
// What every fuzz target shares: the libFuzzer entry point, a check that stops the run with the
// broken invariant, and a reader that cuts the input into the pieces a target feeds.

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A broken invariant: names it on stderr and aborts, so libFuzzer keeps the input and the replay
// fails.
[[noreturn]] void FuzzFailure(const char *condition, const char *file, int line);
#define FUZZ_CHECK(condition)                                                                      \
  ((condition) ? static_cast<void>(0) : FuzzFailure(#condition, __FILE__, __LINE__))

// Hands out the input front to back; once it is used up every read gives zeros and empty views.
class FuzzInput {
public:
  FuzzInput(const uint8_t *data, size_t size)
      : bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)) {}

  bool empty() const { return bytes.isEmpty(); }
  uint8_t byte() {
    if (bytes.isEmpty())
      return 0;
    const auto b = static_cast<uint8_t>(bytes.front());
    bytes = bytes.sliced(1);
    return b;
  }
  // The next count bytes, fewer at the end of the input.
  QByteArrayView take(qsizetype count) {
    const QByteArrayView piece = bytes.first(std::min(count, bytes.size()));
    bytes = bytes.sliced(piece.size());
    return piece;
  }
  QByteArrayView rest() { return take(bytes.size()); }

private:
  QByteArrayView bytes;
};
