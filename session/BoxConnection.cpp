#include "BoxConnection.h"

#include "BoxLine.h"
#include "BoxModels.h"
#include "BoxPing.h"
#include "BoxState.h"
#include "ComPort.h"
#include "FormatText.h"
#include "Host.h"
#include "JobText.h"
#include "LoaderPreparation.h"
#include "LongTime.h"
#include "Messages.h"
#include "NetworkAddressing.h"
#include "Timeouts.h"
#include "UdpSockUtil.h"
#include "kvtest.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <array>

namespace {

// Whether the PC address is one of this PC's own, however either was written.
bool IsOneOf(const GivenAddress &pc, const QStringList &localAddresses) {
  return pc.value &&
         std::any_of(localAddresses.begin(), localAddresses.end(),
                     [&](const QString &own) { return ReadIpv4Address(own) == pc.value; });
}

constexpr int kUploadChunk = 1024;

const QByteArray kLoadingRequest = "loading instr. file";
const QByteArray kNoCa = "NO CA FOUND";
const QByteArray kSerialLoop = "entering serial loop...";

// Message 48, then the port and the system's reason, and whom the device admits.
QString OpenFailureText(const QString &portName, const PortOpenError &error) {
  QString text = Text(Msg::UnableToOpenPort) + QStringLiteral("\r\n") + portName +
                 QStringLiteral(": ") + error.reason;
  if (!error.group.isEmpty())
    text +=
        QStringLiteral("\r\n") + FormatText(Text(Msg::JoinPortGroup), {error.group, error.group});
  return text;
}

} // namespace

// As long as the longest text the console waits for, less one byte.
qsizetype BoxConnection::ConsoleTail() {
  static const qsizetype tail = [] {
    qsizetype longest = std::max({kLoadingRequest.size(), kNoCa.size(), kSerialLoop.size()});
    for (const BoxModel &m : BoxModels())
      longest = std::max({longest, m.banner.size(), m.secondStagePrompt.size()});
    return longest - 1;
  }();
  return tail;
}

BoxConnection::BoxConnection(Host &host, TComPort &port, BoxState &box, kv_context &link)
    : sleep([](std::chrono::milliseconds ms) {
        QThread::msleep(static_cast<unsigned long>(ms.count()));
      }),
      host(host), port(port), box(box), link(link) {}

bool BoxConnection::Connect(const QString &portName, const QStringList &localAddresses) {
  if (portName.isEmpty()) {
    host.message(Text(Msg::NoPortChosen), MessageKind::Error);
    return false;
  }
  port.setPort(portName);
  if (!port.open()) {
    host.message(OpenFailureText(portName, port.openError()), MessageKind::Error);
    return false;
  }
  port.purge();
  const NetworkChoice &network = link.line->network();
  if (network.use && !IsOneOf(network.pc, localAddresses)) {
    port.close();
    host.message(Text(Msg::InvalidPcIp), MessageKind::Error);
    return false;
  }
  // Over the network every step needs the box's address; without it only a config-block loader
  // does, and its preparation says so.
  if (network.use && !network.box.value) {
    port.close();
    host.message(UnusableBoxAddress(network.box.text), MessageKind::Error);
    return false;
  }
  open = true;
  host.setConnected(true);
  host.enableButtons(false);

  ConsoleState = WaitBanner;
  host.clearLog();
  ConsoleText.clear();
  host.setPanel(0, Text(Msg::BoxType) + QLatin1Char(' '));
  BoxType.clear();
  model = nullptr;
  host.setProgress(0);
  uploadCut = false;
  ClearLink(link);

  host.setStatus(Text(Msg::ProbingBoxIp));
  host.doEvents();
  if (network.use)
    ProbeBoxAddress();
  host.setStatus(Text(Msg::SwitchOnBox));
  host.setSessionState(SessionState::WaitingForPowerOn, SessionFailure::None);
  return true;
}

void BoxConnection::Disconnect() {
  ResetLink(link);
  link.link_state = -1;
  box.clearLoader();
  if (TUdpSockUtil *udp = link.line->udpSock())
    udp->StopListening();
  open = false;
  host.setConnected(false);
  // Each step on its own; a port that already failed must still end closed.
  port.purge();
  port.close();
  if (closeTcpClient)
    closeTcpClient();
  link.link_state = 0;
  host.setProgress(0);
  host.enableButtons(true);
  host.setStatus(QString());
  host.setSessionState(SessionState::Closed, SessionFailure::None);
}

void BoxConnection::ComPortRxChar(int count) {
  if (ConsoleState == PacketMode) {
    const QByteArray bytes = port.read(std::min(count, TComPort::kInputBufferSize));
    ReceiveSerialBytes(link, host, bytes.constData(), static_cast<int>(bytes.size()));
    return;
  }
  const QByteArray bytes = port.read(count);
  ConsoleText.append(bytes);
  LogConsoleBytes(bytes);
  HandleConsoleText();
  // A box that keeps printing must not fill the memory: only a tail that a text still to be
  // recognised may have begun in is kept, so each event scans little more than what is new.
  if (ConsoleText.size() > ConsoleTail())
    ConsoleText = ConsoleText.right(ConsoleTail());
}

void BoxConnection::HandleConsoleText() {
  if (uploading) {
    // The box asked again while its loader is going up; a second copy would be mixed into it.
    if (ConsoleText.contains(kLoadingRequest)) {
      host.writeLog(1, QStringLiteral("loader upload running: repeated request ignored"), true);
      ConsoleText.clear();
    }
    return;
  }
  if (ConsoleState < PacketMode && DetectBanner())
    return;
  switch (ConsoleState) {
  case WaitOk:
    if (ConsoleText.contains("ok\n") || ConsoleText.contains("ok\r"))
      StartUpload();
    break;
  case WaitLoading:
    if (ConsoleText.contains(kLoadingRequest))
      RunUpload();
    break;
  case WaitPrompt:
    if (ConsoleText.contains(model->secondStagePrompt)) {
      host.setStatus(Text(Msg::InitiatingHttpMode));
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
  // One shared text per byte value: a box that prints without end costs no allocation a byte.
  static const std::array<QString, 256> kByteTexts = [] {
    std::array<QString, 256> texts;
    for (int b = 0x20; b < 256; ++b)
      texts[size_t(b)] = QString(QChar(b));
    return texts;
  }();
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20)
      host.writeLog(3, kByteTexts[b], false);
    else if (b == 0x00)
      host.writeLog(3, QStringLiteral("~"), false);
    else if (b == 0x0D)
      host.writeLog(3, QStringLiteral("\\n"), true);
  }
  host.writeLog(3, QStringLiteral("#"), false);
}

bool BoxConnection::DetectBanner() {
  const auto models = BoxModels();
  const auto banner = std::find_if(models.begin(), models.end(), [this](const BoxModel &m) {
    return ConsoleText.contains(m.banner);
  });
  if (banner == models.end())
    return false;
  if (BoxType.isEmpty()) {
    model = &*banner;
    BoxType = QString::fromLatin1(banner->code);
    const QString boxType = Text(Msg::BoxType) + QLatin1Char(' ') + BoxType;
    // A line of its own, whatever line the boot console's bytes were on.
    host.addLogLine(CurrentLongTime() + QLatin1Char(' ') + boxType);
    host.setPanel(0, boxType);
    host.repaint();
    host.writeLog(1, QString(), true);
  }
  ConsoleText.clear();
  port.write("kelva", 5);
  // A second banner within one connection prepares the model detected first.
  if (GetLoader(BoxType, link.line->network(), host, box)) {
    ConsoleState = WaitOk;
    host.setSessionState(SessionState::UploadingLoader, SessionFailure::None);
  } else {
    host.setSessionState(SessionState::Failed, SessionFailure::LoaderNotBuilt);
  }
  return true;
}

void BoxConnection::StartUpload() {
  host.setProgress(0);
  sleep(kBeforeLoaderHeader);
  host.setStatus(Text(Msg::InitiatingLoaderUpload));
  host.repaint();
  const int length = box.profile.LoaderSize + 4;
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
  sleep(model->uploadPause);
  host.setStatus(Text(Msg::UploadingLoader));
  host.repaint();
  ConsoleText.clear();
  uploadTime.start();

  const int length = box.profile.LoaderSize + 4;
  uploading = true;
  const auto done = qScopeGuard([this] { uploading = false; });
  int offset = 0;
  int chunk = std::min(length - offset, kUploadChunk);
  while (chunk > 0) {
    const int written =
        port.write(reinterpret_cast<const char *>(box.loader.data()) + offset, chunk);
    if (written < 0 && port.gone()) {
      // The session tells the user when the port's event comes.
      uploadCut = true;
      return;
    }
    if (written < 0) {
      // The line failed under the upload: the box holds half a loader.
      host.setSessionState(SessionState::Failed, SessionFailure::LoaderNotSent);
      host.message(Text(Msg::AbortedByUser), MessageKind::Error);
      host.terminate();
      return;
    }
    if (written < chunk)
      host.writeLog(1, QStringLiteral("ERROR IN Write"), true);
    host.setProgress(link.line->shown().progress + chunk);
    offset += chunk;
    chunk = std::min(length - offset, kUploadChunk);
    sleep(kBetweenLoaderPieces);
    host.doEvents();
  }
  UploadFinished();
}

void BoxConnection::UploadFinished() {
  host.setProgress(link.line->shown().progressMax);
  const QString seconds = QString::number(double(uploadTime.elapsed()) / 1000.0, 'f', 1);
  LogLine(host, FormatText(Text(Msg::LoaderUploaded),
                           {BoxType, qulonglong(box.profile.LoaderSize + 4), seconds}));
  host.setStatus(Text(Msg::LoaderUploadCompleted));
  host.repaint();
  if (box.profile.HttpMode) {
    ConsoleState = WaitPrompt;
    return;
  }
  ConsoleState = PacketMode;
  host.setSessionState(SessionState::Attaching, SessionFailure::None);
  ResetLink(link);
  sleep(kAfterLoaderUpload);
}

void BoxConnection::EnterHttpMode() {
  if (ConsoleText.contains(kNoCa)) {
    ConsoleText.clear();
    const QString text = Text(Msg::NoCaFound);
    host.writeLog(0, text, true);
    host.setSessionState(SessionState::Failed, SessionFailure::NoCa);
    host.message(text, MessageKind::Error);
    Disconnect();
    return;
  }
  if (!ConsoleText.contains(kSerialLoop))
    return;
  link.udp_mode = false;
  ConsoleText.clear();
  ConsoleState = HttpReady;
  if (link.line->network().use) {
    RunReachabilityLoop();
    if (!link.udp_mode)
      host.writeLog(0, Text(Msg::PingFailedUsingSerial), true);
  }
  const bool networked = link.udp_mode && link.line->network().use;
  host.setStatus(networked ? Text(Msg::NetworkedHttpMode) : Text(Msg::SerialHttpMode));
  host.setSessionState(networked ? SessionState::ReadyNetworkHttp : SessionState::ReadySerialHttp,
                       SessionFailure::None);
  link.link_state = 1;
  host.enableButtons(true);
}

// Echoes that fail quickly in the first seconds (the box's network is still coming up) are
// retried without being counted.
void BoxConnection::RunReachabilityLoop() {
  QElapsedTimer loop;
  loop.start();
  int attempts = 0;
  while (!link.udp_mode && attempts < kHttpEchoAttempts) {
    const qint64 startedAt = loop.elapsed();
    QElapsedTimer echo;
    echo.start();
    link.udp_mode = PingBox(host, *link.line->network().box.value);
    if (link.udp_mode || echo.elapsed() >= kIcmpEchoTimeout.count() ||
        startedAt / 1000 > kHttpEchoGrace.count())
      ++attempts;
  }
}

void BoxConnection::ProbeBoxAddress() {
  const GivenAddress &box = link.line->network().box;
  if (!PingBox(host, *box.value))
    return;
  const QString mac = MacForAddress(*box.value);
  const QString boxIp = box.text;
  host.writeLog(1, QStringLiteral("Found MAC ") + mac, true);
  if (!IsMakerMac(mac))
    host.message(FormatText(Text(Msg::NotAKelvabox), {boxIp}), MessageKind::Warning);
  host.writeLog(1, QStringLiteral("Found MAC %1 for IP %2").arg(mac, boxIp), true);
}
