/*
 * Prints time-stamped lines to stderr while one process-wide switch is on; the hex dump helper
 * works regardless of the switch.
 */
#include "sim/Trace.h"

#include "sim/EventLoop.h"

#include <cstdio>

namespace {
bool traceEnabled = false;
constexpr qsizetype kDumpBytes = 24;
} // namespace

void SetTraceEnabled(bool enabled) {
  traceEnabled = enabled;
}

bool TraceEnabled() {
  return traceEnabled;
}

void Trace(const QString &line) {
  if (!traceEnabled)
    return;
  // The remainder keeps the stamp within its ten columns.
  std::fprintf(stderr, "%10lld %s\n", static_cast<long long>(EventLoop::nowMs() % 10000000000),
               line.toLocal8Bit().constData());
}

QString TraceBytes(const QByteArray &bytes) {
  QString text = QString::fromLatin1(bytes.left(kDumpBytes).toHex(' '));
  // The count is the total: 30 bytes show 24, then "(30 bytes)".
  if (bytes.size() > kDumpBytes)
    text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
  return text;
}
