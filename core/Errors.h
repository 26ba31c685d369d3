#pragma once
// Failures inside a job. None of them may cross a Qt slot or event handler: every handler
// boundary catches them (SilentAbort is caught there and dropped).

#include <QString>
#include <stdexcept>

namespace kelvaup::core {

// A job step failed; the text is what the user is shown.
class EFlashError : public std::runtime_error {
public:
  explicit EFlashError(const QString &text)
      : std::runtime_error(text.toStdString()), message(text) {}
  QString message;
};

// The user ended the job (Disconnect during a wait).
class EAbortError : public std::runtime_error {
public:
  explicit EAbortError(const QString &text)
      : std::runtime_error(text.toStdString()), message(text) {}
  QString message;
};

// Abandons the running operation without any message of its own.
class SilentAbort : public std::exception {
public:
  const char *what() const noexcept override { return "silent abort"; }
};

// A socket call of the TCP client failed; the text is the system's.
class EWinSock : public std::runtime_error {
public:
  explicit EWinSock(const QString &text) : std::runtime_error(text.toStdString()), message(text) {}
  QString message;
};

} // namespace kelvaup::core
