#include "app/main.h"
#include "core/LogText.h"

#include <QPlainTextEdit>

namespace kelvaup::app {

void TForm1::WriteLog(const QString &text, bool newline) {
  const std::optional<QString> out = core::LogText(text, newline);
  if (!out)
    return;
  // The memo continues the current line; only the text's own line ends start a new one.
  Memo->moveCursor(QTextCursor::End);
  Memo->insertPlainText(QString(*out).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  Memo->moveCursor(QTextCursor::End);
}

void TForm1::addLogLine(const QString &text) {
  // A line of its own: an unfinished log line ends first.
  Memo->moveCursor(QTextCursor::End);
  const QString shown = Memo->toPlainText();
  if (!shown.isEmpty() && !shown.endsWith(QLatin1Char('\n')))
    Memo->insertPlainText(QStringLiteral("\n"));
  Memo->insertPlainText(text + QLatin1Char('\n'));
  Memo->moveCursor(QTextCursor::End);
}

} // namespace kelvaup::app
