#pragma once
// A front end for tests: records everything the engine and the jobs show the user (log lines
// with levels, status, progress, panels, serial writes, boxes) and answers questions and file
// dialogs from scripts. doEvents runs a test-supplied callback, which is where a scripted peer
// answers what was sent.

#include "Host.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class RecordingHost : public Host {
public:
  struct LogCall {
    int level;
    QString text;
    bool newline;
    bool ownLine = false; // addLogLine: ends an unfinished line first
  };
  struct Message {
    QString text;
    MessageKind kind;
  };

  // The log as the memo would show it with DebugLevel = maxLevel, without time stamps: one
  // entry per line, an unfinished last line included.
  QStringList lines(int maxLevel = 4) const;
  bool logged(const QString &line, int maxLevel = 4) const;
  // Every serial write concatenated.
  QByteArray serialBytes() const;

  // Recorded calls.
  std::vector<LogCall> log;
  QString statusText;
  std::vector<QString> statuses;
  int progressMin = 0;
  int progressMaxValue = 100;
  int progressPosition = 0;
  std::vector<int> progressPositions;
  std::map<int, QString> panels;
  std::vector<std::pair<int, QString>> panelHistory;
  int repaints = 0;
  int doEventsCalls = 0;
  std::vector<QByteArray> serialWrites;
  std::vector<Message> questions;
  std::vector<Question> questionIds;
  std::vector<std::pair<SessionState, SessionFailure>> sessionStates;
  std::vector<Message> messages;
  std::vector<bool> enableButtonsCalls;
  bool pingEnabled = true;
  std::vector<bool> flashEnabledCalls;

  // Log calls above this level are not recorded (a test that feeds megabytes of console text).
  int recordUpToLevel = 4;

  // Scripted state and answers.
  bool isConnected = true;
  bool isShuttingDown = false;
  std::deque<bool> yesNoAnswers;                      // empty: "No"
  std::deque<std::optional<QString>> openFileAnswers; // empty: cancelled
  std::deque<std::optional<QString>> saveFileAnswers;
  bool useNet = false;
  QString boxIp;
  QString pcIp;
  TUdpSockUtil *udp = nullptr;
  std::function<void()> onDoEvents;
  // Replaces the serial line: returns what serialWrite returns. Unset: every byte goes out.
  std::function<int(const char *data, int count)> onSerialWrite;

  void writeLog(int level, const QString &text, bool newline) override;
  void setStatus(const QString &text) override;
  QString status() const override { return statusText; }
  void setProgressRange(int min, int max) override;
  void setProgress(int position) override;
  int progress() const override { return progressPosition; }
  int progressMax() const override { return progressMaxValue; }
  void setPanel(int index, const QString &text) override;
  void repaint() override { ++repaints; }
  void doEvents() override;
  bool connected() const override { return isConnected; }
  bool shuttingDown() const override { return isShuttingDown; }
  bool askYesNo(Question id, const QString &text, MessageKind kind) override;
  void message(const QString &text, MessageKind kind) override;
  std::optional<QString> chooseOpenFile(const QString &filter, const QString &title) override;
  std::optional<QString> chooseSaveFile(const QString &filter, const QString &title) override;
  void enableButtons(bool enable) override { enableButtonsCalls.push_back(enable); }
  void setConnected(bool open) override { isConnected = open; }
  void setSessionState(SessionState state, SessionFailure failure) override {
    sessionStates.emplace_back(state, failure);
  }
  void clearLog() override { log.clear(); }
  void terminate() override { isShuttingDown = true; }
  bool useNetwork() const override { return useNet; }
  QString boxAddress() const override { return boxIp; }
  QString pcAddress() const override { return pcIp; }
  void setPingEnabled(bool enabled) override { pingEnabled = enabled; }
  void setFlashEnabled(bool enabled) override { flashEnabledCalls.push_back(enabled); }
  void addLogLine(const QString &text) override { log.push_back({0, text, true, true}); }
  int serialWrite(const char *data, int count) override;
  TUdpSockUtil *udpSock() override { return udp; }
};
