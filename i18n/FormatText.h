#pragma once
// Fills the placeholders of a catalogue text (%s, %d, %u and %2.2u) with the arguments in
// order. A translation that leaves a placeholder out simply does not show that argument.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace kelvaup::i18n {

QString FormatText(const QString &format, const QVariantList &args);

// A pattern that matches, whole, every text FormatText makes of format.
QString FormattedPattern(const QString &format);

// The placeholders of a text in order ("%s", "%2.2u", ...; "%%" is none).
QStringList Placeholders(const QString &text);
// Whether a translation can stand for its English row: it fills the first of the same
// arguments the same way (it may leave later ones out), so a caller's arguments always fit.
bool KeepsPlaceholders(const QString &translation, const QString &english);

} // namespace kelvaup::i18n
