#include "WriteLog.h"
#include "main.h"

#include "Globals.h"
#include "LongTime.h"

#include <QPlainTextEdit>

std::optional<QString> LogText(int level, const QString &text, bool newline) {
  if (level > DebugLevel)
    return std::nullopt;
  QString out = text;
  if (text.startsWith(QLatin1String("server:")) || text.startsWith(QLatin1String("client"))) {
    UseTraceTimeFormat();
    out = CurrentLongTime() + QLatin1Char(' ') + text;
  }
  if (out == QLatin1String("\r"))
    out = QStringLiteral("\r\n");
  if (out == QLatin1String("\n"))
    return std::nullopt;
  if (newline)
    out += QLatin1String("\r\n");
  return out;
}

void TForm1::WriteLog(int level, const QString &text, bool newline) {
  const std::optional<QString> out = LogText(level, text, newline);
  if (!out)
    return;
  // The memo continues the current line; only the text's own line ends start a new one.
  Memo->moveCursor(QTextCursor::End);
  Memo->insertPlainText(QString(*out).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  Memo->moveCursor(QTextCursor::End);
}
