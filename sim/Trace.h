#pragma once
// --trace: one line per packet and console event on stderr.

#include <QByteArray>
#include <QString>

void SetTraceEnabled(bool enabled);
bool TraceEnabled();
void Trace(const QString &line);
// Short hex dump for trace lines: the first bytes of a packet.
QString TraceBytes(const QByteArray &bytes);
