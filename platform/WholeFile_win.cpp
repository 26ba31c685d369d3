#include "platform/PartialFile.h"

#include <QDir>

#include <windows.h>

#include <algorithm>

// The new contents are written to the partial file and forced to disk; ReplaceFileW then puts
// it in the target's place and gives it the target's attributes and security (its permissions).
// A target that does not exist yet is simply renamed to.

namespace kelvaup::platform {

namespace {

std::wstring Native(const QString &path) {
  return QDir::toNativeSeparators(path).toStdWString();
}

// False with the last error set when not every byte reached the file.
bool WriteAll(HANDLE file, const char *data, qint64 size) {
  while (size > 0) {
    const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr))
      return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL); // a file that takes nothing has no room left
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// The partial file with bytes in it, on disk; 0, or the first error.
DWORD WritePartial(const std::wstring &partial, QByteArrayView bytes) {
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError();
  DWORD error = 0;
  if (!WriteAll(file, bytes.data(), bytes.size()) || !FlushFileBuffers(file))
    error = GetLastError();
  if (!CloseHandle(file) && error == 0)
    error = GetLastError();
  return error;
}

} // namespace

std::optional<QString> ReplaceThroughPartial(const QString &targetPath, const QString &partialPath,
                                             QByteArrayView bytes) {
  const std::wstring target = Native(targetPath);
  const std::wstring partial = Native(partialPath);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
    return qt_error_string(ERROR_ACCESS_DENIED);
  if (!DeleteFileW(partial.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return qt_error_string(int(GetLastError()));
  DWORD error = WritePartial(partial, bytes);
  if (error == 0) {
    const bool replaced = exists ? ReplaceFileW(target.c_str(), partial.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                 : MoveFileExW(partial.c_str(), target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced)
      error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(partial.c_str());
    return qt_error_string(int(error));
  }
  return std::nullopt;
}

} // namespace kelvaup::platform
