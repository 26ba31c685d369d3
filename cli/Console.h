#pragma once
// Where kelvaup-cli's text goes. The program's console is the system's (platform/Terminal.h:
// escape codes switched on where they can be, UTF-16 to a Windows console, UTF-8 to pipes and
// files); a test puts a console of its own in its place, to play one that takes no escape codes
// (which Wine, giving the program no console at all, cannot show).

#include "platform/Terminal.h"

#include <QByteArray>
#include <QString>

namespace kelvaup::cli {

using platform::ConsoleMode;
using platform::Stream;

class Console {
public:
  virtual ~Console() = default;
  virtual ConsoleMode mode(Stream stream) = 0;
  // Text for people.
  virtual void write(Stream stream, const QString &text) = 0;
  // Bytes as they are: the JSON lines.
  virtual void writeBytes(Stream stream, const QByteArray &bytes) = 0;
};

// The console in use: the system's, unless a ConsoleInPlace stands.
Console &TheConsole();

// Puts console in the system's place for its own lifetime.
class ConsoleInPlace {
public:
  explicit ConsoleInPlace(Console &console);
  ~ConsoleInPlace();
  ConsoleInPlace(const ConsoleInPlace &) = delete;
  ConsoleInPlace &operator=(const ConsoleInPlace &) = delete;

private:
  Console *before_;
};

// TheConsole().write(stream, text).
void Print(Stream stream, const QString &text);

} // namespace kelvaup::cli
