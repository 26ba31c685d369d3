#pragma once
// What a platform test needs to know of the system it runs on, for the cases one system cannot
// show.

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvaup::platform::test {

#ifdef _WIN32
constexpr bool kOnWindows = true;
// Wine runs the Windows build on Linux, but some of what Windows reports never reaches it.
inline bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
#else
constexpr bool kOnWindows = false;
inline bool UnderWine() {
  return false;
}
#endif

} // namespace kelvaup::platform::test
