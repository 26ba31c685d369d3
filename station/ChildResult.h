#pragma once
// The result event for a kelvaup-cli child that ended without one (it crashed, could not start,
// or was stopped for silence), so that whoever reads the children counts every box the same way.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace kelvaup::station {

// why: the reader's own reason for the end, when it stopped the child itself; else the
// process's. errorTail: the end of the child's stderr, whose last line is added.
QJsonObject MadeResult(const QProcess &child, const QByteArray &errorTail, const QString &why = {});

} // namespace kelvaup::station
