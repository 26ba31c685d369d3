#pragma once
// Waiting, within a bound, for a socket that a library made (the database client's) to be ready,
// so that the library's non-blocking calls never hold the caller's thread without end.

#include <QtGlobal>

#include <chrono>

namespace kelvaup::platform {

enum class SocketNeed { Read, Write };

// Whether socket (the system's descriptor or handle as a number) is ready for need, or has an
// error or its end waiting, within the time; false when the time ran out.
bool SocketReadyWithin(qintptr socket, SocketNeed need, std::chrono::milliseconds within);

} // namespace kelvaup::platform
