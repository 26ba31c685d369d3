#include "platform/ChildProcess.h"

#include <QProcess>

#include <windows.h>

#include <tlhelp32.h>

// Every child joins one job object that ends its processes when its last handle closes. This
// process holds the only handle, and Windows closes it however this process ends. A child is
// created suspended and runs only once it is in the job, so it cannot outlive this process even
// when this one is killed while starting it.

namespace kelvaup::platform {

namespace {

HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    const HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made &&
        !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE(nullptr);
    }
    return made;
  }();
  return job;
}

// Resumes the threads of a process created suspended: the one it starts with.
void ResumeThreadsOf(DWORD processId) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId)
      continue;
    if (const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
      ResumeThread(thread);
      CloseHandle(thread);
    }
  }
  CloseHandle(snapshot);
}

// Puts the suspended child into the job and lets it run; false when it cannot join.
bool JoinAndRun(DWORD processId) {
  const HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
  const HANDLE job = ChildrenJob();
  const bool joined = process && job && AssignProcessToJobObject(job, process);
  if (process)
    CloseHandle(process);
  if (joined)
    ResumeThreadsOf(processId);
  return joined;
}

} // namespace

void EndWithThisProcess(QProcess &child) {
  child.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_SUSPENDED; });
  // A child outside the job could outlive this process: it never runs.
  QObject::connect(&child, &QProcess::started, &child, [&child] {
    if (!JoinAndRun(DWORD(child.processId())))
      child.kill();
  });
}

} // namespace kelvaup::platform
