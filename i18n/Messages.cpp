#include "i18n/Messages.h"

#include "i18n/FormatText.h"
#include "i18n/mylocales.h"

#include <QRegularExpression>

namespace kelvaup::i18n {

QString EnglishText(Msg message) {
  switch (message) {
#define KV_MESSAGE_CASE(name, number, english)                                                     \
  case Msg::name:                                                                                  \
    return QStringLiteral(english);
    KV_MESSAGES(KV_MESSAGE_CASE)
#undef KV_MESSAGE_CASE
  }
  return {};
}

QString Text(Msg message) {
  return LocalText(static_cast<int>(message), EnglishText(message));
}

int MessageNumberOf(const QString &shown) {
  int best = 0;
  qsizetype bestLiteral = -1;
  for (const int number : kMessageNumbers) {
    const Msg message = static_cast<Msg>(number);
    for (const QString &format : {Text(message), EnglishText(message)}) {
      // What is left without the placeholders: the more of it, the more specific the match.
      const qsizetype literal = format.size() - Placeholders(format).join(QString()).size();
      if (literal > bestLiteral &&
          QRegularExpression(FormattedPattern(format),
                             QRegularExpression::DotMatchesEverythingOption)
              .match(shown)
              .hasMatch()) {
        best = number;
        bestLiteral = literal;
      }
    }
  }
  return best;
}

} // namespace kelvaup::i18n
