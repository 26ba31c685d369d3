#include "platform/Terminal.h"

#include <algorithm>
#include <cstdio>
#include <windows.h>

// A console is what answers GetConsoleMode: a pipe, a file or the NUL device does not (the C
// library's _isatty calls NUL a terminal too).

namespace kelvaup::platform {

namespace {

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

DWORD HandleNameOf(Stream stream) {
  return stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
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

ConsoleMode PrepareConsole(Stream stream) {
  const HANDLE handle = GetStdHandle(HandleNameOf(stream));
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode))
    return {};
  // Windows before 10 refuses the flag; read back, since a refusal is what tells.
  SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  DWORD now = 0;
  const bool escapeCodes =
      GetConsoleMode(handle, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  return {true, escapeCodes};
}

void WriteText(Stream stream, const QString &text) {
  const HANDLE handle = GetStdHandle(HandleNameOf(stream));
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) {
    WriteBytes(stream, text.toUtf8());
    return;
  }
  std::fflush(stream == Stream::Out ? stdout : stderr); // what the C library holds goes first
  const auto *chars = reinterpret_cast<const wchar_t *>(text.utf16());
  qsizetype left = text.size();
  // A console takes a long text in parts; one that takes nothing has gone away.
  while (left > 0) {
    DWORD written = 0;
    const DWORD part = DWORD(std::min<qsizetype>(left, 16384));
    if (!WriteConsoleW(handle, chars, part, &written, nullptr) || written == 0)
      return;
    chars += written;
    left -= written;
  }
}

} // namespace kelvaup::platform
