#pragma once
// Child processes that must not outlive this one, and the lines a kelvaup-cli child is told on
// its standard input (a pipe on every system).

#include <QByteArray>

class QProcess;

namespace kelvaup::platform {

// Makes child end when this process ends, however it ends (killed too). Call before starting
// it. A child whose parent is already gone when it starts ends at once.
void EndWithThisProcess(QProcess &child);

// One line on the child's standard input.
void TellChild(QProcess &child, const QByteArray &line);

// Asks a running kelvaup-cli child to stop as Ctrl-C stops it: at its next safe point, with the
// box's state told in its result. The line "stop" on its standard input, which both systems
// have: a program without a console cannot send a console's Ctrl-C to a child on Windows.
void AskToStop(QProcess &child);

} // namespace kelvaup::platform
