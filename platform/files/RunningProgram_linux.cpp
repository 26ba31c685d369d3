/*
 * Reads the link Linux keeps to the running executable.
 */
#include "platform/files/RunningProgram.h"

#include <QFile>

namespace kelvaup::platform {

QString RunningProgramFile() {
  return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace kelvaup::platform
