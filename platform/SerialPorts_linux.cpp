#include "platform/SerialEnumeration.h"

#include <QDir>

namespace kelvaup::platform {

bool CanEnumerateSerialPorts() {
  // The serial device nodes live in /dev: a /dev we cannot read hides them.
  return QDir(QStringLiteral("/dev")).isReadable();
}

} // namespace kelvaup::platform
