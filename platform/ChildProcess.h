#pragma once
// Child processes that must not outlive this one.

class QProcess;

namespace kelvaup::platform {

// Makes child end when this process ends, however it ends (killed too). Call before starting
// it. A child whose parent is already gone when it starts ends at once.
void EndWithThisProcess(QProcess &child);

} // namespace kelvaup::platform
