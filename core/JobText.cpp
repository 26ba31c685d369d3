/*
 * Builds the texts that jobs show, mostly from catalogue rows, and sends status and log lines to
 * the Host. The failure texts are only returned; showing them is left to the caller.
 */
#include "core/JobText.h"

#include "core/Host.h"
#include "core/JobContext.h"
#include "core/LongTime.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"

namespace kelvaup::core {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

void LogLine(Host &host, const QString &text) {
  host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + text, true);
}

void StatusAndLog(Host &host, const QString &text) {
  // The status gets the bare text; only the log line carries the time.
  host.setStatus(text);
  LogLine(host, text);
}

QString FlashingFailed(const QString &reason) {
  return FormatText(Text(Msg::HttpFlashFailed), {reason});
}

QString UploadAborted(const QString &reason) {
  // The brackets are added to the reason before it goes into the row.
  return FormatText(Text(Msg::UploadAborted), {QStringLiteral("[%1]").arg(reason)});
}

QString FileProblem(const QString &path, const QString &description) {
  return FormatText(Text(Msg::FileProblem), {path, description});
}

QString ImageOpenFailed(const QString &path, int code, const QString &description) {
  return QStringLiteral("ERROR opening File %1\r\n").arg(code) + FileProblem(path, description);
}

QString PortGoneText(const QString &port) {
  return FormatText(Text(Msg::PortGone), {port});
}

QString StepFailure(const JobContext &job, const QString &stepText) {
  // Calling an empty std::function throws, so it is tested first.
  const QString gone = job.portGone ? job.portGone() : QString();
  return gone.isEmpty() ? stepText : gone;
}

} // namespace kelvaup::core
