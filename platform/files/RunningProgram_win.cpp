#include "platform/files/RunningProgram.h"

#include <QDir>

#include <windows.h>

#include <vector>

namespace kelvaup::platform {

QString RunningProgramFile() {
  // The path may be longer than MAX_PATH: grow the buffer while the system fills it to the end.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0)
      return {};
    if (length < buffer.size())
      return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(length)));
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

} // namespace kelvaup::platform
