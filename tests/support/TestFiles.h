#pragma once
// Files the tests hand to the programs under test.

#include <QByteArray>
#include <QString>

// Writes bytes as the whole file at path; false when they could not all be written.
bool WriteWholeFile(const QString &path, const QByteArray &bytes);

// An image of size bytes, byte i being (i * step) with its lowest bit cleared: even bytes, so
// never the JFFS2 magic 0x19 0x85 by chance.
QByteArray EvenBytes(qsizetype size, int step);
