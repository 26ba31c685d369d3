#include "platform/SerialEnumeration.h"

#include <QRegularExpression>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace kelvaup::platform {

namespace {

// The length of the run of digits in text from position at.
qsizetype DigitRun(const QString &text, qsizetype at) {
  qsizetype end = at;
  while (end < text.size() && text[end].isDigit())
    ++end;
  return end - at;
}

// Compares the numbers written in a and b by their value, whatever their length.
int CompareNumbers(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == QLatin1Char('0'))
    a = a.mid(1);
  while (b.size() > 1 && b.front() == QLatin1Char('0'))
    b = b.mid(1);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// The order people read port names in: runs of digits by their value (COM2 before COM10), the
// rest regardless of case; names that read alike fall back to their code points.
bool NaturalLess(const QString &a, const QString &b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      const qsizetype lengthA = DigitRun(a, i);
      const qsizetype lengthB = DigitRun(b, j);
      if (const int order =
              CompareNumbers(QStringView(a).mid(i, lengthA), QStringView(b).mid(j, lengthB)))
        return order < 0;
      i += lengthA;
      j += lengthB;
      continue;
    }
    const QChar x = a[i].toCaseFolded();
    const QChar y = b[j].toCaseFolded();
    if (x != y)
      return x < y;
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size()))
    return j < b.size();
  return a < b;
}

// The COM names the system knows as devices: a driver that does not register its ports in
// SERIALCOMM, or a port made by hand (Wine's dosdevices links), still has one.
QStringList DosComNames() {
  static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"),
                                          QRegularExpression::CaseInsensitiveOption);
  std::vector<wchar_t> names(16384);
  DWORD length = 0;
  // The list grows with the machine's devices: asked again with room to spare until it fits.
  for (int tries = 0; tries < 8; ++tries) {
    length = QueryDosDeviceW(nullptr, names.data(), DWORD(names.size()));
    if (length != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      break;
    names.resize(names.size() * 4);
  }
  QStringList ports;
  // Names, each ended by a zero, and one more zero after the last.
  for (const wchar_t *name = names.data(); name < names.data() + length && *name;
       name += wcslen(name) + 1)
    if (const QString text = QString::fromWCharArray(name); comName.match(text).hasMatch())
      ports << text.toUpper();
  return ports;
}

} // namespace

std::optional<QStringList> SystemSerialPorts() {
  // The serial drivers register each port they serve here while it is there; a pulled
  // adapter's port is gone from it. A PC that never had a serial port has no such key.
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                                    KEY_QUERY_VALUE, &key);
  if (opened == ERROR_FILE_NOT_FOUND)
    return DosComNames();
  if (opened != ERROR_SUCCESS)
    return std::nullopt;

  DWORD count = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  std::optional<QStringList> ports;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
    ports.emplace();
    std::vector<wchar_t> name(longestName + 1);
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    for (DWORD index = 0; index < count; ++index) {
      DWORD nameLength = DWORD(name.size());
      DWORD dataSize = DWORD(data.size() * sizeof(wchar_t));
      DWORD type = 0;
      if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                        reinterpret_cast<BYTE *>(data.data()), &dataSize) != ERROR_SUCCESS ||
          type != REG_SZ)
        continue;
      data[dataSize / sizeof(wchar_t)] = L'\0'; // the registry need not store one
      if (const QString port = QString::fromWCharArray(data.data()); !port.isEmpty())
        *ports << port;
    }
  }
  RegCloseKey(key);
  if (ports)
    *ports << DosComNames();
  return ports;
}

void SortPortNames(QStringList &names) {
  std::sort(names.begin(), names.end(), NaturalLess);
}

} // namespace kelvaup::platform
