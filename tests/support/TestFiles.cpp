#include "tests/support/TestFiles.h"

#include <QFile>

bool WriteWholeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray EvenBytes(qsizetype size, int step) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * step) & 0xFE);
  return bytes;
}
