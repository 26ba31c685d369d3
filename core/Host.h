#pragma once
// What the engine and the jobs need of a front end (the window, the terminal program or a test).
// Everything below app/ reaches the user only through this interface.

#include "Question.h"
#include "SessionState.h"

#include <QByteArray>
#include <QString>
#include <optional>

class TUdpSockUtil;

enum class MessageKind { Error, Information, Warning, Confirmation };

class Host {
public:
  virtual ~Host() = default;

  // The log: level compared with DebugLevel; see WriteLog rules in docs/architecture.md.
  virtual void writeLog(int level, const QString &text, bool newline) = 0;

  virtual void setStatus(const QString &text) = 0; // Lb_Status
  virtual QString status() const = 0;
  virtual void setProgressRange(int min, int max) = 0; // PB_Progress
  virtual void setProgress(int position) = 0;
  virtual int progress() const = 0;
  virtual int progressMax() const = 0;
  virtual void setPanel(int index, const QString &text) = 0; // StatusBar1 panels
  virtual void repaint() = 0;

  // The message pump of every wait: receive events, clicks and dispatch run nested in here.
  virtual void doEvents() = 0;
  // Bt_StartStop's tag != 0: a connection is open. Every wait tests it to notice Disconnect.
  virtual bool connected() const = 0;
  // The application was asked to terminate.
  virtual bool shuttingDown() const = 0;

  virtual bool askYesNo(Question id, const QString &text, MessageKind kind) = 0;
  virtual void message(const QString &text, MessageKind kind) = 0;
  virtual std::optional<QString> chooseOpenFile(const QString &filter, const QString &title) = 0;
  virtual std::optional<QString> chooseSaveFile(const QString &filter, const QString &title) = 0;

  virtual void enableButtons(bool enable) = 0;

  // The connection opened or closed: the front end shows it (Connect/Disconnect button and its
  // tag, the controls that must not change while a connection is open).
  virtual void setConnected(bool open) = 0;
  // The connection moved on (or failed, with the reason).
  virtual void setSessionState(SessionState state, SessionFailure failure) = 0;
  virtual void clearLog() = 0;
  // Ends the program (after a failure that leaves the box in an unknown state).
  virtual void terminate() = 0;

  // The window's network controls, read by the loader preparation and the attach sequence.
  virtual bool useNetwork() const = 0;            // CB_UseNet checked
  virtual QString boxAddress() const = 0;         // text of BoxIP
  virtual QString pcAddress() const = 0;          // text of PcIP
  virtual void setPingEnabled(bool enabled) = 0;  // Bt_Ping
  virtual void setFlashEnabled(bool enabled) = 0; // Bt_Flash alone, for the serial HTTP upload
  // Adds text to the log as a line of its own, whatever the log threshold (not through WriteLog).
  virtual void addLogLine(const QString &text) = 0;

  // The serial line to the box: a synchronous write that returns how many bytes went out,
  // or -1 when the port failed (closed, for instance).
  virtual int serialWrite(const char *data, int count) = 0;
  // The UDP endpoint of the box link.
  virtual TUdpSockUtil *udpSock() = 0;
};
