#pragma once
// What the engine and the jobs tell a front end (the window, the terminal program or a test).
// Everything below app/ reaches the user only through this interface; the session's own state
// (its ports, whether it is connected, its log level) is the session's (BoxLine.h).

#include "core/Question.h"
#include "core/SessionState.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvaup::core {

enum class MessageKind { Error, Information, Warning, Confirmation };

class Host {
public:
  virtual ~Host() = default;

  // The log; the session leaves out the lines above its log level. See LogText for the rules.
  virtual void writeLog(int level, const QString &text, bool newline) = 0;

  virtual void setStatus(const QString &text) = 0;     // Lb_Status
  virtual void setProgressRange(int min, int max) = 0; // PB_Progress
  virtual void setProgress(int position) = 0;
  virtual void setPanel(int index, const QString &text) = 0; // StatusBar1 panels
  virtual void repaint() = 0;

  // The message pump of every wait: receive events, clicks and dispatch run nested in here.
  virtual void doEvents() = 0;

  virtual bool askYesNo(Question id, const QString &text, MessageKind kind) = 0;
  virtual void message(const QString &text, MessageKind kind) = 0;

  virtual void enableButtons(bool enable) = 0;

  // The connection opened or closed: the front end shows it (Connect/Disconnect button and its
  // tag, the controls that must not change while a connection is open).
  virtual void setConnected(bool open) = 0;
  // The connection moved on (or failed, with the reason).
  virtual void setSessionState(SessionState state, SessionFailure failure) = 0;
  virtual void clearLog() = 0;
  // Ends the program (after a failure that leaves the box in an unknown state).
  virtual void terminate() = 0;

  virtual void setPingEnabled(bool enabled) = 0;  // Bt_Ping
  virtual void setFlashEnabled(bool enabled) = 0; // Bt_Flash alone, for the serial HTTP upload
  // Adds text to the log as a line of its own, whatever the log threshold (not through WriteLog).
  virtual void addLogLine(const QString &text) = 0;
};

} // namespace kelvaup::core
