#pragma once
// The terminal kelvaup-cli talks to, if any, and how its text reaches it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvaup::platform {

bool StdinIsTerminal();
bool StderrIsTerminal();
// The width in columns of the terminal on stderr; none when stderr is no terminal or the
// terminal does not tell.
std::optional<int> StderrColumns();

enum class Stream { Out, Err };

// What text written to a stream meets.
struct ConsoleMode {
  bool console = false;     // a terminal or a console window, not a pipe, a file or NUL
  bool escapeCodes = false; // it clears lines and moves the cursor on escape codes
};

// Switches a Windows console to escape codes where it can (virtual terminal processing, from
// Windows 10 on) and says what the stream is. A Linux terminal takes escape codes as it is.
ConsoleMode PrepareConsole(Stream stream);
// Text for people: on a Windows console in UTF-16 (right whatever the console's code page),
// elsewhere (pipes, files, Linux) as UTF-8. Flushed at once.
void WriteText(Stream stream, const QString &text);
// Bytes as they are (kelvaup-cli's JSON lines, UTF-8 everywhere). Flushed at once.
void WriteBytes(Stream stream, const QByteArray &bytes);

} // namespace kelvaup::platform
