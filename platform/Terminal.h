#pragma once
// The terminal kelvaup-cli talks to, if any.

#include <optional>

namespace kelvaup::platform {

bool StdinIsTerminal();
bool StderrIsTerminal();
// The width in columns of the terminal on stderr; none when stderr is no terminal or the
// terminal does not tell.
std::optional<int> StderrColumns();

} // namespace kelvaup::platform
