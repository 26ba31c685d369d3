#include "platform/ChildProcess.h"

#include "platform/Interrupt.h"

#include <QProcess>

namespace kelvaup::platform {

void TellChild(QProcess &child, const QByteArray &line) {
  child.write(line + '\n');
}

void AskToStop(QProcess &child) {
  TellChild(child, kStopLine);
}

} // namespace kelvaup::platform
