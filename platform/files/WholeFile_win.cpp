#include "platform/files/PartialFile.h"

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

// The target's attributes, none when it does not exist. Checked again at the commit, which may
// come minutes later.
std::optional<DWORD> AttributesOf(const std::wstring &target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return attributes;
}

bool ReadOnly(const std::optional<DWORD> &attributes) {
  return attributes && (*attributes & FILE_ATTRIBUTE_READONLY);
}

} // namespace

std::variant<intptr_t, QString> CreatePartial(const QString &targetPath,
                                              const QString &partialPath) {
  const std::wstring partial = Native(partialPath);
  if (ReadOnly(AttributesOf(Native(targetPath))))
    return qt_error_string(ERROR_ACCESS_DENIED);
  if (!DeleteFileW(partial.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return qt_error_string(int(GetLastError()));
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return qt_error_string(int(GetLastError()));
  return reinterpret_cast<intptr_t>(file);
}

std::optional<QString> CommitPartial(intptr_t handle, const QString &targetPath,
                                     const QString &partialPath, QByteArrayView bytes) {
  const std::wstring target = Native(targetPath);
  const std::wstring partial = Native(partialPath);
  const auto file = reinterpret_cast<HANDLE>(handle);
  const std::optional<DWORD> attributes = AttributesOf(target);
  DWORD error = ReadOnly(attributes) ? ERROR_ACCESS_DENIED : 0;
  if (error == 0 && (!WriteAll(file, bytes.data(), bytes.size()) || !FlushFileBuffers(file)))
    error = GetLastError();
  if (!CloseHandle(file) && error == 0)
    error = GetLastError();
  if (error == 0) {
    const bool replaced = attributes
                              ? ReplaceFileW(target.c_str(), partial.c_str(), nullptr,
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

void DiscardPartial(intptr_t handle, const QString &partialPath) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  DeleteFileW(Native(partialPath).c_str());
}

} // namespace kelvaup::platform
