/*
 * Counts a short write as a failure, just like a failed open.
 */
#include "tests/support/TestFiles.h"

#include <QFile>

bool WriteWholeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
