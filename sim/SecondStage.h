#pragma once
// The second-stage loader of the HTTP models: prompts until "T" arrives, then answers
// "entering serial loop...\r" (or "NO CA FOUND" with --no-ca) and takes image uploads over TCP
// and over the serial line. After a serial upload it prints the serial-loop banner again.

#include "sim/EventLoop.h"
#include "sim/HttpSession.h"
#include "sim/NetPorts.h"
#include "sim/PtyPort.h"
#include "sim/SimOptions.h"
#include "sim/SimState.h"

#include <memory>

class SecondStage {
public:
  static constexpr int64_t kPromptEveryMs = 1000;

  SecondStage(EventLoop &loop, const SimOptions &options, SimState &state, PtyPort &serial);

  // atPrompt false: already in the serial loop.
  void start(bool atPrompt);
  void stop();

  void onSerial(const QByteArray &bytes);
  void onConnection(std::unique_ptr<TcpConnection> connection);

private:
  enum class Phase { Off, Prompt, NoCa, Ready };

  void sendPrompt();
  void enterSerialLoop();
  void setPhase(Phase phase);

  EventLoop &loop_;
  const SimOptions &options_;
  SimState &state_;
  PtyPort &serial_;

  Phase phase_ = Phase::Off;
  EventLoop::TimerId promptTimer_ = 0;
  std::unique_ptr<HttpSession> serialSession_;
  // The session goes before its connection: its ender closes the connection.
  std::unique_ptr<TcpConnection> connection_;
  std::unique_ptr<HttpSession> tcpSession_;
};
