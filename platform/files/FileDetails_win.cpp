#include "platform/files/FileDetails.h"

#include <QDir>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

// The file is opened with CreateFileW for the system's own error number, then handed to QFile
// as a C library descriptor. Others may go on writing, renaming and deleting it meanwhile, as
// on Linux.

namespace kelvaup::platform {

namespace {

FileOpenError ErrorOf(DWORD code) {
  return FileOpenError{int(code), qt_error_string(int(code))};
}

std::wstring Native(const QString &path) {
  return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

FileFacts FactsOf(const QString &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Native(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return {missing ? FileKind::Missing : FileKind::Unknown, 0, ErrorOf(error)};
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return {FileKind::Folder, 0, {}};
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
    return {FileKind::Other, 0, {}};
  const qint64 size = (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return {FileKind::Regular, size, {}};
}

std::variant<ReadOnlyFile, FileOpenError> OpenReadOnly(const QString &path) {
  // A folder is refused here too: opening one takes FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE handle = CreateFileW(Native(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrorOf(GetLastError());
  // A pipe or a device (NUL, a serial port) is no image.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return ErrorOf(ERROR_ACCESS_DENIED);
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return ErrorOf(error);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return ErrorOf(ERROR_INVALID_HANDLE);
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    _close(fd); // closes the handle too
    return ErrorOf(ERROR_INVALID_HANDLE);
  }
  return ReadOnlyFile{std::move(file), size.QuadPart};
}

std::optional<qint64> CurrentFileSize(const QFile &file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
    return std::nullopt;
  return size.QuadPart;
}

} // namespace kelvaup::platform
