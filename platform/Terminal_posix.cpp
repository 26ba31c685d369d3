#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvaup::platform {

bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO);
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO);
}

std::optional<int> StderrColumns() {
  winsize size{};
  // 0 columns means the size is not known.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return std::nullopt;
  return size.ws_col;
}

ConsoleMode PrepareConsole(Stream stream) {
  const bool terminal = stream == Stream::Out ? ::isatty(STDOUT_FILENO) != 0 : StderrIsTerminal();
  return {terminal, terminal};
}

void WriteText(Stream stream, const QString &text) {
  WriteBytes(stream, text.toUtf8());
}

} // namespace kelvaup::platform
