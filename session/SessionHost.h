#pragma once
// What the parts of one session report to: its front end, with the log lines above the
// session's log level left out; what it shows on the status line and the progress bar is kept
// (Shown) for the parts to read back. A terminate() ends the session's waits too: the program is
// ending. Once a stop the user asked for has ended the connection under a job, the host is quiet:
// the steps that then fail were not run, and their failures (status, log, boxes) are not told;
// the job's closing line says how it ended.

#include "core/Host.h"
#include "core/Shown.h"
#include "link/linkclock.h"

#include <cstdint>
#include <functional>

namespace kelvaup::session {

class SessionHost final : public core::Host {
public:
  SessionHost(core::Host &frontEnd, const int32_t &logLevel, bool &shuttingDown, core::Shown &shown)
      : frontEnd(frontEnd), logLevel(logLevel), shuttingDown(shuttingDown), shown(shown) {}

  void writeLog(int level, const QString &text, bool newline) override {
    if (level <= logLevel && !quiet)
      frontEnd.writeLog(level, text, newline);
  }
  void terminate() override {
    shuttingDown = true;
    frontEnd.terminate();
  }

  void setStatus(const QString &text) override {
    shown.status = text;
    if (!quiet)
      frontEnd.setStatus(text);
  }
  void setProgressRange(int min, int max) override {
    shown.progressMax = max;
    frontEnd.setProgressRange(min, max);
  }
  void setProgress(int position) override {
    shown.progress = position;
    frontEnd.setProgress(position);
  }
  void setPanel(int index, const QString &text) override { frontEnd.setPanel(index, text); }
  void repaint() override { frontEnd.repaint(); }
  void doEvents() override {
    frontEnd.doEvents();
    if (afterPump)
      afterPump();
  }
  // The time the user takes to answer is counted apart: it is no part of a job's time.
  bool askYesNo(core::Question id, const QString &text, core::MessageKind kind) override {
    const link::LinkTime asked = link::LinkNow();
    const bool yes = frontEnd.askYesNo(id, text, kind);
    answeringMs += link::ElapsedMs(asked);
    return yes;
  }
  void message(const QString &text, core::MessageKind kind) override {
    if (!quiet)
      frontEnd.message(text, kind);
  }
  void enableButtons(bool enable) override { frontEnd.enableButtons(enable); }
  void setConnected(bool open) override { frontEnd.setConnected(open); }
  void setSessionState(core::SessionState state, core::SessionFailure failure) override {
    frontEnd.setSessionState(state, failure);
  }
  void clearLog() override { frontEnd.clearLog(); }
  void setPingEnabled(bool enabled) override { frontEnd.setPingEnabled(enabled); }
  void setFlashEnabled(bool enabled) override { frontEnd.setFlashEnabled(enabled); }
  void addLogLine(const QString &text) override { frontEnd.addLogLine(text); }

  // Runs after every pump of the session's parts: where a stop that waited for a step's end is
  // carried out.
  std::function<void()> afterPump;
  bool quiet = false;
  // The time spent waiting for answers since the session last set it to 0.
  long long answeringMs = 0;

private:
  core::Host &frontEnd;
  const int32_t &logLevel;
  bool &shuttingDown;
  core::Shown &shown;
};

} // namespace kelvaup::session
