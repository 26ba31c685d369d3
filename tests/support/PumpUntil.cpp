/*
 * Tests done() between event batches, then once more, so success right at the deadline still
 * counts.
 */
#include "tests/support/PumpUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool PumpUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}
