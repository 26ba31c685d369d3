#pragma once
// Fills the placeholders of a catalogue text (%s, %d, %u and %2.2u) with the arguments in
// order. A translation that leaves a placeholder out simply does not show that argument.

#include <QString>
#include <QVariant>

QString FormatText(const QString &format, const QVariantList &args);
