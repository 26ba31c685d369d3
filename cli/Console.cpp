#include "cli/Console.h"

#include <array>
#include <optional>

namespace kelvaup::cli {

namespace {

class SystemConsole final : public Console {
public:
  ConsoleMode mode(Stream stream) override {
    // Asked once per stream: switching the console's mode is done once.
    std::optional<ConsoleMode> &known = modes_[stream == Stream::Out ? 0 : 1];
    if (!known)
      known = platform::PrepareConsole(stream);
    return *known;
  }
  void write(Stream stream, const QString &text) override { platform::WriteText(stream, text); }
  void writeBytes(Stream stream, const QByteArray &bytes) override {
    platform::WriteBytes(stream, bytes);
  }

private:
  std::array<std::optional<ConsoleMode>, 2> modes_;
};

Console *&InUse() {
  static SystemConsole system;
  static Console *inUse = &system;
  return inUse;
}

} // namespace

Console &TheConsole() {
  return *InUse();
}

ConsoleInPlace::ConsoleInPlace(Console &console) : before_(InUse()) {
  InUse() = &console;
}

ConsoleInPlace::~ConsoleInPlace() {
  InUse() = before_;
}

void Print(Stream stream, const QString &text) {
  TheConsole().write(stream, text);
}

} // namespace kelvaup::cli
