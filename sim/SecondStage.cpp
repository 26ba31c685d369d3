/*
 * Plays the second-stage loader as a small state machine: it repeats a prompt on the serial line
 * until a T arrives, then feeds serial and TCP bytes to separate upload sessions. start() first
 * clears the previous run through stop(), and the phase decides what onSerial() and onConnection()
 * do with their input. Changes made through setPhase() are saved to the state, while stop() sets
 * Off without saving.
 */
#include "sim/SecondStage.h"

#include "sim/Trace.h"

namespace {
const QByteArray kSerialLoop = QByteArrayLiteral("entering serial loop...\r");
} // namespace

SecondStage::SecondStage(EventLoop &loop, const SimOptions &options, SimState &state,
                         PtyPort &serial)
    : loop_(loop), options_(options), state_(state), serial_(serial) {}

void SecondStage::setPhase(Phase phase) {
  phase_ = phase;
  // Indexed by the Phase value, so the names must keep the enum's order: Off, Prompt, NoCa, Ready.
  static const char *const names[] = {"off", "prompt", "no-ca", "serial-loop"};
  state_.set({"second_stage", "phase"}, names[static_cast<int>(phase)]);
  state_.save();
}

void SecondStage::start(bool atPrompt) {
  stop();
  if (!atPrompt) {
    enterSerialLoop();
    return;
  }
  setPhase(Phase::Prompt);
  sendPrompt();
}

void SecondStage::stop() {
  loop_.cancel(promptTimer_);
  serialSession_.reset();
  tcpSession_.reset();
  connection_.reset();
  phase_ = Phase::Off;
}

void SecondStage::sendPrompt() {
  if (phase_ != Phase::Prompt)
    return;
  // While earlier output is still queued the prompt is skipped, so prompts don't pile up; the
  // timer is re-armed either way.
  if (serial_.pending() == 0) {
    const std::string_view prompt = options_.model->prompt();
    serial_.write(QByteArray(prompt.data(), qsizetype(prompt.size())));
  }
  promptTimer_ = loop_.after(kPromptEveryMs, [this] { sendPrompt(); });
}

void SecondStage::enterSerialLoop() {
  serial_.write(kSerialLoop);
  setPhase(Phase::Ready);
}

void SecondStage::onSerial(const QByteArray &bytes) {
  switch (phase_) {
  case Phase::Prompt:
    // T counts anywhere in the chunk; the chunk's other bytes are dropped.
    if (!bytes.contains('T'))
      return;
    loop_.cancel(promptTimer_);
    Trace("second stage: T");
    if (options_.noCa) {
      serial_.write("NO CA FOUND\r\n");
      setPhase(Phase::NoCa);
    } else {
      enterSerialLoop();
    }
    return;
  case Phase::Ready:
    if (!serialSession_ || serialSession_->finished())
      serialSession_ = std::make_unique<HttpSession>(
          loop_, options_, state_, "serial", [this](const QByteArray &b) { serial_.write(b); },
          [this] { serial_.write(kSerialLoop); });
    serialSession_->feed(bytes);
    return;
  case Phase::Off:
  case Phase::NoCa:
    return;
  }
}

void SecondStage::onConnection(std::unique_ptr<TcpConnection> connection) {
  if (phase_ != Phase::Ready) {
    state_.add({"transports", "tcp_refused"});
    return; // closed as it goes out of scope
  }
  state_.add({"transports", "tcp_connections"});
  if (tcpSession_)
    tcpSession_->abandon();
  // The old session's callbacks hold a raw pointer to its connection, so it goes before
  // connection_ is replaced.
  tcpSession_.reset();
  connection_ = std::move(connection);
  TcpConnection *raw = connection_.get();
  tcpSession_ = std::make_unique<HttpSession>(
      loop_, options_, state_, "tcp", [raw](const QByteArray &b) { raw->write(b); },
      [raw] { raw->closeWhenSent(); });
  HttpSession *session = tcpSession_.get();
  raw->setReceiver([session](const QByteArray &b) { session->feed(b); });
  raw->setClosedHandler([session] { session->abandon(); });
}
