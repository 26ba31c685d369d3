#pragma once
// Files the tests hand to the programs under test.

#include <QByteArray>
#include <QString>

// Writes bytes as the whole file at path; false when they could not all be written.
bool WriteWholeFile(const QString &path, const QByteArray &bytes);
