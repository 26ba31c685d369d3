#include "cli/CliSession.h"

#include "cli/Commands.h"
#include "core/ClosingLine.h"
#include "core/Timeouts.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/NetworkAddressing.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace kelvaup::cli {

using core::kCliPumpPass;
using core::kMaxLoaderRestarts;
using core::SessionState;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

namespace {
constexpr int kPumpMs = int(kCliPumpPass.count());

bool Ready(SessionState state) {
  return state == SessionState::ReadyPacket || state == SessionState::ReadySerialHttp ||
         state == SessionState::ReadyNetworkHttp;
}
} // namespace

CliSession::CliSession(const CliOptions &options) : options_(options) {
  host_.answers = options.answers;
  host_.eraseRest = options.eraseRest;
  host_.switchOnTimeoutS = options.switchOnTimeoutS;
  session_.Box.recoverBadSectors = options.recoverBadSectors;
  session_.Box.onlyChanged = options.onlyChanged;
  session_.Box.pinnedSha256 = options.sha256;
  session_.Box.models = options.models;
  session_.setLogLevel(options.logLevel);
  platform::InterruptWatch *watch = options.interrupts;
  if (!watch) {
    ownWatch_ = std::make_unique<platform::InterruptWatch>();
    watch = ownWatch_.get();
  }
  connections_ << QObject::connect(watch, &platform::InterruptWatch::interrupted,
                                   [this] { interrupted(); })
               << QObject::connect(watch, &platform::InterruptWatch::stopAsked,
                                   [this] { parentStopped(); })
               << QObject::connect(watch, &platform::InterruptWatch::lineRead,
                                   [this](const QByteArray &line) { parentLines_ << line; });
  // Asked before this box's session was made.
  parentStop_ = watch->stopWasAsked();
}

CliSession::~CliSession() {
  for (const QMetaObject::Connection &connection : connections_)
    QObject::disconnect(connection);
}

void CliSession::stopAtSafePoint() {
  if (session_.stop())
    host_.message(i18n::Text(Msg::StopHeld), core::MessageKind::Information);
}

void CliSession::parentStopped() {
  if (stopped())
    return;
  parentStop_ = true;
  stopAtSafePoint();
}

void CliSession::interrupted() {
  using i18n::Msg;
  ++interrupts_;
  if (interrupts_ == 1) {
    if (!parentStop_)
      stopAtSafePoint();
    return;
  }
  // Asked twice: at once, whatever the box is doing, with what it holds.
  const QString line =
      i18n::FormatText(i18n::Text(Msg::StoppedNoJob), {core::HoldsText(session_.holds())});
  host_.closingLine(line);
  options_.output->failure(line);
  std::_Exit(options_.output->finish(kExitStopped));
}

bool CliSession::Connect() {
  if (stopped()) {
    failure_ = FormatText(Text(Msg::StoppedNoJob), {core::HoldsText(session_.holds())});
    return false;
  }
  if (session_.Connect(options_.port, options_.network, platform::ListLocalAddresses())) {
    if (options_.waitingForBox)
      options_.waitingForBox(host_);
    return true;
  }
  failure_ = host_.lastError;
  return false;
}

bool CliSession::RunUntil(const std::function<bool()> &done, int timeoutS,
                          const QString &timeoutText) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (!host_.lastError.isEmpty() || host_.terminated || !session_.connected()) {
      failure_ =
          host_.lastError.isEmpty() ? QStringLiteral("the connection ended") : host_.lastError;
      return false;
    }
    if (host_.sessionState == SessionState::Failed) {
      failure_ = host_.status();
      return false;
    }
    // The session starts over after every restart; the terminal does so a few times only.
    if (host_.restarts > kMaxLoaderRestarts) {
      failure_ = FormatText(Text(Msg::BoxKeepsRestarting), {host_.restarts});
      return false;
    }
    if (timeoutS > 0 && timer.elapsed() > qint64(timeoutS) * 1000) {
      failure_ = timeoutText;
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpMs);
    session_.RxEvent.wait(kPumpMs);
  }
  return true;
}

QString CliSession::WaitForModel() {
  const bool seen = RunUntil(
      [this] { return !session_.Connection.BoxType.isEmpty(); }, options_.switchOnTimeoutS,
      QStringLiteral("no box was switched on within %1 seconds").arg(options_.switchOnTimeoutS));
  if (!seen)
    return {};
  host_.modelFound(session_.Connection.BoxType);
  return session_.Connection.BoxType;
}

bool CliSession::WaitForGreetingAnswer() {
  return RunUntil([this] { return session_.Connection.greetingAnswered; },
                  int(core::kGreetingAnswerWait.count()),
                  QStringLiteral("the box did not answer its greeting"));
}

bool CliSession::WaitUntilReady() {
  return RunUntil([this] { return Ready(host_.sessionState); }, options_.readyTimeoutS,
                  QStringLiteral("the box did not become ready"));
}

std::optional<QByteArray> CliSession::WaitForParentLine() {
  if (!RunUntil([this] { return !parentLines_.isEmpty() || stopped(); }, 0, QString()) || stopped())
    return std::nullopt;
  return parentLines_.takeFirst();
}

void CliSession::Disconnect() {
  // The check lets callers disconnect after a failed wait, when the connection may already have
  // ended.
  if (session_.connected())
    session_.Disconnect();
}

} // namespace kelvaup::cli
