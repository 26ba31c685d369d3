#pragma once
// Texts the jobs show: catalogue rows by number, and log lines that carry the time of day.

#include <QString>

namespace kelvaup::core {

class Host;

// A user-level log line: the current time in the long time format, a blank, the text.
void LogLine(Host &host, const QString &text);
// Sets the status label and adds the same text as a log line.
void StatusAndLog(Host &host, const QString &text);

// "Flashing failed (reason), ..." and "ERROR [reason], upload aborted!": every failure names
// its cause.
QString FlashingFailed(const QString &reason);
QString UploadAborted(const QString &reason);

// The serial port went away: which one, and what to check.
QString PortGoneText(const QString &port);
// "file NAME: the system's description of the error", the line every file error adds.
QString FileProblem(const QString &path, const QString &description);
// "ERROR opening File " with the system's error number, then the file's line.
QString ImageOpenFailed(const QString &path, int code, const QString &description);

} // namespace kelvaup::core
