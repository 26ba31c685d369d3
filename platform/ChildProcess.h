#pragma once
// Child processes that must not outlive this one.

class QProcess;

namespace kelvaup::platform {

// Makes child end when this process ends, however it ends (killed too). Call before starting
// it. A child whose parent is already gone when it starts ends at once.
void EndWithThisProcess(QProcess &child);

// Asks a running kelvaup-cli child to stop as Ctrl-C stops it: at its next safe point, with the
// box's state told in its result. On Linux a termination request, which kelvaup-cli takes as
// Ctrl-C. On Windows a program without a console cannot send a console's Ctrl-C to a child, and
// a console program never sees the close request QProcess::terminate posts: the child is ended
// at once there.
void AskToStop(QProcess &child);

} // namespace kelvaup::platform
