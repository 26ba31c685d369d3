#pragma once
// A front end for tests: records everything the engine and the jobs show the user (log lines
// with levels, status, progress, panels, serial writes, boxes) and answers questions from
// scripts. doEvents runs a test-supplied callback, which is where a scripted peer
// answers what was sent. It plays the session's side of the link too (BoxLine), for tests that
// drive the link and the jobs without a session: its serial line, its receive event, whether it
// is connected, its log level and network choice are scripted here.

#include "core/BoxLine.h"
#include "core/Host.h"
#include "core/NetworkChoice.h"
#include "platform/ReceiveEvent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class RecordingHost : public kelvaup::core::Host, public kelvaup::core::BoxLine {
public:
  RecordingHost() { rxEvent->create(); }

  struct LogCall {
    int level;
    QString text;
    bool newline;
    bool ownLine = false; // addLogLine: ends an unfinished line first
  };
  struct Message {
    QString text;
    kelvaup::core::MessageKind kind;
  };

  // The log as the memo would show it with the log level maxLevel, without time stamps: one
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
  std::vector<kelvaup::core::Question> questionIds;
  std::vector<std::pair<kelvaup::core::SessionState, kelvaup::core::SessionFailure>> sessionStates;
  std::vector<Message> messages;
  std::vector<bool> enableButtonsCalls;
  bool pingEnabled = true;
  std::vector<bool> flashEnabledCalls;

  // Log calls above this level are not recorded (a test that feeds megabytes of console text).
  int recordUpToLevel = 4;

  // Scripted state and answers.
  bool isConnected = true;
  bool isShuttingDown = false;
  std::deque<bool> yesNoAnswers; // empty: "No"
  bool useNet = false;
  QString boxIp;
  QString pcIp;
  kelvaup::net::TUdpSockUtil *udp = nullptr;
  // The session's log level as the link and the jobs see it (the log itself records every level).
  int32_t logDetail = 0;
  std::unique_ptr<kelvaup::platform::ReceiveEvent> rxEvent =
      std::make_unique<kelvaup::platform::ReceiveEvent>();
  std::function<void()> onDoEvents;
  // Replaces the serial line: returns what serialWrite returns. Unset: every byte goes out.
  std::function<int(const char *data, int count)> onSerialWrite;

  void writeLog(int level, const QString &text, bool newline) override;
  void setStatus(const QString &text) override;

  void setProgressRange(int min, int max) override;
  void setProgress(int position) override;
  void setPanel(int index, const QString &text) override;
  void repaint() override { ++repaints; }
  void doEvents() override;
  bool askYesNo(kelvaup::core::Question id, const QString &text,
                kelvaup::core::MessageKind kind) override;
  void message(const QString &text, kelvaup::core::MessageKind kind) override;
  void enableButtons(bool enable) override { enableButtonsCalls.push_back(enable); }
  void setConnected(bool open) override { isConnected = open; }
  void setSessionState(kelvaup::core::SessionState state,
                       kelvaup::core::SessionFailure failure) override {
    sessionStates.emplace_back(state, failure);
  }
  void clearLog() override { log.clear(); }
  void terminate() override { isShuttingDown = true; }
  void setPingEnabled(bool enabled) override { pingEnabled = enabled; }
  void setFlashEnabled(bool enabled) override { flashEnabledCalls.push_back(enabled); }
  void addLogLine(const QString &text) override { log.push_back({0, text, true, true}); }

  // BoxLine
  bool connected() const override { return isConnected; }
  bool shuttingDown() const override { return isShuttingDown; }
  int serialWrite(const char *data, int count) override;
  kelvaup::net::TUdpSockUtil *udpSock() override { return udp; }
  kelvaup::platform::ReceiveEvent &receiveEvent() override { return *rxEvent; }
  int32_t &logLevel() override { return logDetail; }
  // The scripted useNet, boxIp and pcIp.
  const kelvaup::core::NetworkChoice &network() const override {
    chosen = {useNet, kelvaup::core::GivenAddress::Of(boxIp),
              kelvaup::core::GivenAddress::Of(pcIp)};
    return chosen;
  }
  // The recorded statusText, progressMaxValue and progressPosition.
  const kelvaup::core::Shown &shown() const override {
    lastShown = {statusText, progressMaxValue, progressPosition};
    return lastShown;
  }

private:
  mutable kelvaup::core::NetworkChoice chosen;
  mutable kelvaup::core::Shown lastShown;
};
