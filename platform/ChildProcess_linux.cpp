#include "platform/ChildProcess.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kelvaup::platform {

void EndWithThisProcess(QProcess &child) {
  const pid_t parent = ::getpid();
  child.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the request was made: then nothing would come.
    if (::getppid() != parent)
      ::_exit(1);
  });
}

} // namespace kelvaup::platform
