#include "platform/Terminal.h"

#include <windows.h>

// A console is what answers GetConsoleMode: a pipe, a file or the NUL device does not (the C
// library's _isatty calls NUL a terminal too).

namespace kelvaup::platform {

namespace {

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

} // namespace

bool StdinIsTerminal() {
  return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
  return IsConsole(STD_ERROR_HANDLE);
}

std::optional<int> StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return std::nullopt;
  // The visible window, not the buffer, which may be far wider than what shows.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0)
    return std::nullopt;
  return columns;
}

} // namespace kelvaup::platform
