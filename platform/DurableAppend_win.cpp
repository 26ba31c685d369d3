#include "platform/DurableAppend.h"

#include <QDir>

#include <windows.h>

#include <algorithm>

namespace kelvaup::platform {

std::optional<QString> AppendDurably(const QString &path, QByteArrayView bytes) {
  // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
  const HANDLE file = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                                  FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return qt_error_string(int(GetLastError()));
  DWORD error = 0;
  const char *data = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0 && error == 0) {
    DWORD written = 0;
    if (!WriteFile(file, data, DWORD(std::min<qsizetype>(left, 1 << 30)), &written, nullptr))
      error = GetLastError();
    else if (written == 0)
      error = ERROR_DISK_FULL;
    data += written;
    left -= written;
  }
  if (error == 0 && !FlushFileBuffers(file))
    error = GetLastError();
  if (!CloseHandle(file) && error == 0)
    error = GetLastError();
  if (error != 0)
    return qt_error_string(int(error));
  return std::nullopt;
}

} // namespace kelvaup::platform
