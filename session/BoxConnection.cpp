#include "BoxConnection.h"

#include "BoxPing.h"
#include "ComPort.h"
#include "FormatText.h"
#include "Host.h"
#include "LoaderPreparation.h"
#include "LongTime.h"
#include "Messages.h"
#include "ModelProfile.h"
#include "NetworkAddressing.h"
#include "RxEvent.h"
#include "UdpSockUtil.h"
#include "kvtest.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QThread>

#include <array>

using namespace std::chrono_literals;

namespace {

struct Banner {
  QByteArrayView bytes;
  const char *model;
};

// Tested in this order against the whole console text; the first one found wins.
const std::array<Banner, 16> kBanners{{
    {QByteArrayView("Kelvabox K\0V12\r", 15), "KV12"},
    {QByteArrayView("Kelvabox K\0V11\r", 15), "KV11"},
    {QByteArrayView("Kelvabox K\0V13\r", 15), "KV13"},
    {QByteArrayView("Kelvabox K\0V14\r", 15), "KV14"},
    {QByteArrayView("Kelvabox K\0V21\r", 15), "KV2x"},
    {QByteArrayView("Kelvabox K\0V22\r", 15), "KV2x"},
    {QByteArrayView("ZORAL\0 315", 10), "ZORAL 315"},
    {QByteArrayView("Kelvabox K\0V31\r", 15), "KV31"},
    {QByteArrayView("Kelvabox K\0V41\r", 15), "KV41"},
    {QByteArrayView("Kelvabox K\0V42\r", 15), "KV42"},
    {QByteArrayView("Kelvabox K\0V43\r", 15), "KV43"},
    {QByteArrayView("Kelvabox K\0V51\r", 15), "KV51"},
    {QByteArrayView("Kelvabox K\0V53\r", 15), "KV53"},
    {QByteArrayView("Kelvabox K\0V52\r", 15), "KV52"},
    {QByteArrayView("Kelvabox K\0V54\r", 15), "KV54"},
    {QByteArrayView("Kelvabox K\0V55\r", 15), "KV55"},
}};

constexpr int kUploadChunk = 1024;
constexpr int kReachabilityAttempts = 15;
constexpr auto kEchoTimeout = 500ms;
constexpr qint64 kQuickFailuresFreeForSeconds = 10;

// Models whose second-stage loader prompts with "press [S]" instead of "2ND STAGE".
bool PromptsPressS(const QString &model) {
  static const QStringList models{"KV51", "KV52", "KV53", "KV54", "KV55"};
  return models.contains(model);
}

} // namespace

BoxConnection::BoxConnection(Host &host, TComPort &port)
    : sleep([](std::chrono::milliseconds ms) {
        QThread::msleep(static_cast<unsigned long>(ms.count()));
      }),
      host(host), port(port) {}

bool BoxConnection::Connect(const QString &portName, const QStringList &localAddresses) {
  port.setPort(portName);
  if (!port.open()) {
    host.message(Text(Msg::UnableToOpenPort), MessageKind::Error);
    return false;
  }
  port.purge();
  if (host.useNetwork() && !localAddresses.contains(host.pcAddress())) {
    port.close();
    host.message(Text(Msg::InvalidPcIp), MessageKind::Error);
    return false;
  }
  RxEvent.watch(port.handle());
  host.setConnected(true);
  host.enableButtons(false);

  ConsoleState = WaitBanner;
  host.clearLog();
  ConsoleText.clear();
  host.setPanel(0, Text(Msg::BoxType) + QLatin1Char(' '));
  BoxType.clear();
  host.setProgress(0);
  BoxLink = kv_context{};

  host.setStatus(Text(Msg::ProbingBoxIp);
  host.doEvents();
  if (host.useNetwork())
    ProbeBoxAddress();
  host.setStatus(Text(Msg::SwitchOnBox);
  return true;
}

void BoxConnection::Disconnect() {
  ResetLink(BoxLink);
  BoxLink.link_state = -1;
  ClearLoader();
  if (TUdpSockUtil *udp = host.udpSock())
    udp->StopListening();
  host.setConnected(false);
  // Each step on its own; a port that already failed must still end closed.
  RxEvent.unwatch(port.handle());
  port.purge();
  port.close();
  if (closeTcpClient)
    closeTcpClient();
  BoxLink.link_state = 0;
  host.setProgress(0);
  host.enableButtons(true);
  host.setStatus(QString());
}

void BoxConnection::ComPortRxChar(int count) {
  if (ConsoleState == PacketMode) {
    const QByteArray bytes = port.read(std::min(count, TComPort::kInputBufferSize));
    ReceiveSerialBytes(BoxLink, host, bytes.constData(), static_cast<int>(bytes.size()));
    return;
  }
  const QByteArray bytes = port.read(count);
  ConsoleText.append(bytes);
  LogConsoleBytes(bytes);

  if (ConsoleState < PacketMode && DetectBanner())
    return;
  switch (ConsoleState) {
  case WaitOk:
    if (ConsoleText.contains("ok\n") || ConsoleText.contains("ok\r"))
      StartUpload();
    break;
  case WaitLoading:
    if (ConsoleText.contains("loading instr. file"))
      RunUpload();
    break;
  case WaitPrompt:
    if (ConsoleText.contains(PromptsPressS(BoxType) ? "press [S]" : "2ND STAGE")) {
      host.setStatus(Text(Msg::InitiatingHttpMode);
      port.write("T", 1);
      ConsoleText.clear();
      ConsoleState = WaitSerialLoop;
    }
    break;
  case WaitSerialLoop:
    EnterHttpMode();
    break;
  default:
    break;
  }
}

void BoxConnection::LogConsoleBytes(const QByteArray &bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20)
      host.writeLog(3, QString(QChar(b)), false);
    else if (b == 0x00)
      host.writeLog(3, QStringLiteral("~"), false);
    else if (b == 0x0D)
      host.writeLog(3, QStringLiteral("\\n"), true);
  }
  host.writeLog(3, QStringLiteral("#"), false);
}

bool BoxConnection::DetectBanner() {
  const auto banner = std::find_if(kBanners.begin(), kBanners.end(), [this](const Banner &b) {
    return ConsoleText.contains(b.bytes);
  });
  if (banner == kBanners.end())
    return false;
  if (BoxType.isEmpty()) {
    BoxType = QString::fromLatin1(banner->model);
    const QString boxType = Text(Msg::BoxType) + QLatin1Char(' ') + BoxType;
    host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + boxType, true);
    host.setPanel(0, boxType);
    host.repaint();
    host.writeLog(1, QString(), true);
  }
  ConsoleText.clear();
  port.write("kelva", 5);
  // A second banner within one connection prepares the model detected first.
  if (GetLoader(BoxType, host))
    ConsoleState = WaitOk;
  return true;
}

void BoxConnection::StartUpload() {
  host.setProgress(0);
  sleep(300ms);
  host.setStatus(Text(Msg::InitiatingLoaderUpload);
  host.repaint();
  const int length = ModelProfile.LoaderSize + 4;
  host.setProgressRange(0, length);
  host.writeLog(1, QString(), true);
  const std::array<char, 8> header{'G',
                                   '4',
                                   0,
                                   0,
                                   0,
                                   static_cast<char>(length >> 16),
                                   static_cast<char>(length >> 8),
                                   static_cast<char>(length)};
  port.write(header.data(), static_cast<int>(header.size()));
  ConsoleText.clear();
  ConsoleState = WaitLoading;
}

void BoxConnection::RunUpload() {
  sleep(BoxType == QLatin1String("KV41") ? 3000ms : 1500ms);
  host.setStatus(Text(Msg::UploadingLoader);
  host.repaint();
  ConsoleText.clear();

  const int length = ModelProfile.LoaderSize + 4;
  int offset = 0;
  int chunk = std::min(length - offset, kUploadChunk);
  while (chunk > 0) {
    const int written =
        port.write(reinterpret_cast<const char *>(LoaderBuffer.data()) + offset, chunk);
    if (written < 0) {
      // The port went away under the upload: the box holds half a loader.
      host.message(Text(Msg::AbortedByUser), MessageKind::Error);
      host.terminate();
      return;
    }
    if (written < chunk)
      host.writeLog(1, QStringLiteral("ERROR IN Write"), true);
    host.setProgress(host.progress() + chunk);
    offset += chunk;
    chunk = std::min(length - offset, kUploadChunk);
    sleep(10ms);
    host.doEvents();
  }
  UploadFinished();
}

void BoxConnection::UploadFinished() {
  host.setProgress(host.progressMax());
  host.setStatus(Text(Msg::LoaderUploadCompleted);
  host.repaint();
  if (ModelProfile.HttpMode) {
    ConsoleState = WaitPrompt;
    return;
  }
  ConsoleState = PacketMode;
  ResetLink(BoxLink);
  sleep(100ms);
}

void BoxConnection::EnterHttpMode() {
  if (ConsoleText.contains("NO CA FOUND")) {
    ConsoleText.clear();
    const QString text = Text(Msg::NoCaFound);
    host.writeLog(0, text, true);
    host.message(text, MessageKind::Error);
    Disconnect();
    return;
  }
  if (!ConsoleText.contains("entering serial loop..."))
    return;
  BoxLink.udp_mode = false;
  ConsoleText.clear();
  ConsoleState = HttpReady;
  if (host.useNetwork()) {
    RunReachabilityLoop();
    if (!BoxLink.udp_mode)
      host.writeLog(0, Text(Msg::PingFailedUsingSerial), true);
  }
  host.setStatus(BoxLink.udp_mode && host.useNetwork() ? Text(Msg::NetworkedHttpMode)
                                                       : Text(Msg::SerialHttpMode);
  BoxLink.link_state = 1;
  host.enableButtons(true);
}

// Echoes that fail quickly in the first seconds (the box's network is still coming up) are
// retried without being counted.
void BoxConnection::RunReachabilityLoop() {
  QElapsedTimer loop;
  loop.start();
  int attempts = 0;
  while (!BoxLink.udp_mode && attempts < kReachabilityAttempts) {
    const qint64 startedAt = loop.elapsed();
    QElapsedTimer echo;
    echo.start();
    BoxLink.udp_mode = PingBox(host, host.boxAddress());
    if (BoxLink.udp_mode || echo.elapsed() >= kEchoTimeout.count() ||
        startedAt / 1000 > kQuickFailuresFreeForSeconds)
      ++attempts;
  }
}

void BoxConnection::ProbeBoxAddress() {
  const QString boxIp = host.boxAddress();
  if (!PingBox(host, boxIp))
    return;
  const QString mac = MacForAddress(boxIp);
  host.writeLog(1, QStringLiteral("Found MAC ") + mac, true);
  if (!IsMakerMac(mac))
    host.message(FormatText(Text(Msg::NotAKelvabox), {boxIp}), MessageKind::Warning);
  host.writeLog(1, QStringLiteral("Found MAC %1 for IP %2").arg(mac, boxIp), true);
}
