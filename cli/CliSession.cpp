#include "CliSession.h"

#include "Errors.h"
#include "Messages.h"
#include "NetworkAddressing.h"
#include "RxEvent.h"
#include "kvtest.h"
#include "mylocales.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
constexpr int kPumpMs = 20;
} // namespace

CliSession::CliSession(const CliOptions &options) : options_(options) {
  host_.networked = options.network;
  host_.pcIp = options.pcIp;
  host_.boxIp = options.boxIp;
  udp_.SetCloseInactiveSockets(true);
  connection_.closeTcpClient = [this] { tcp_.SetActive(false); };
  udp_.OnError = [this](int code) {
    host_.writeLog(1, QStringLiteral("UDP Socket Error %1").arg(code), true);
  };
  QObject::connect(&port_, &TComPort::OnRxChar, [this](int count) {
    try {
      connection_.ComPortRxChar(count);
    } catch (const SilentAbort &) {
    } catch (const std::exception &e) {
      host_.message(QString::fromStdString(e.what()), MessageKind::Error);
    }
  });
}

CliSession::~CliSession() {
  if (host_.isConnected)
    connection_.Disconnect();
}

bool CliSession::Connect() {
  if (!RxEvent.create())
    host_.writeLog(1, QStringLiteral("Error creating kvhandle event"), true);
  if (connection_.Connect(options_.port, ListLocalAddresses()))
    return true;
  failure_ = host_.lastError;
  return false;
}

bool CliSession::RunUntil(const std::function<bool()> &done, int timeoutS,
                          const QString &timeoutText) {
  static const QStringList failedStatus{
      Text(Msg::AttachNoAnswer),
      LocalText(9999, QStringLiteral("Unable to bind UDP port, attach aborted!"))};
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (!host_.lastError.isEmpty() || host_.terminated || !host_.isConnected) {
      failure_ =
          host_.lastError.isEmpty() ? QStringLiteral("the connection ended") : host_.lastError;
      return false;
    }
    if (failedStatus.contains(host_.status())) {
      failure_ = host_.status();
      return false;
    }
    if (timer.elapsed() > qint64(timeoutS) * 1000) {
      failure_ = timeoutText;
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpMs);
    RxEvent.wait(kPumpMs);
  }
  return true;
}

QString CliSession::WaitForModel() {
  const bool seen = RunUntil(
      [this] { return !connection_.BoxType.isEmpty(); }, options_.switchOnTimeoutS,
      QStringLiteral("no box was switched on within %1 seconds").arg(options_.switchOnTimeoutS));
  return seen ? connection_.BoxType : QString();
}

bool CliSession::WaitUntilReady() {
  return RunUntil([] { return BoxLink.link_state == 1 && !BoxLink.attaching; },
                  options_.readyTimeoutS, QStringLiteral("the box did not become ready"));
}

void CliSession::Disconnect() {
  if (host_.isConnected)
    connection_.Disconnect();
}
