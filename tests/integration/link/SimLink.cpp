/*
 * Ties the link engine to a simulated box in three steps that must run in order: construction,
 * OpenSerial, Attach. Outgoing serial bytes pass from the host's callback through WriteAll to the
 * descriptor; incoming ones pass from the notifier through ReadSerial to the engine. Reading
 * happens only while Qt events are processed, so code that waits for the box has to pump them.
 */
#include "tests/integration/link/SimLink.h"

#include "core/BoxConstants.h"
#include "platform/ReceiveEvent.h"
#include "tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <array>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace kelvaup::core;
using namespace kelvaup::link;

namespace {

constexpr int kDriverInputBuffer = 10240; // the most one receive event hands over
constexpr auto kDiscoverWait = std::chrono::seconds(20);

// The first free port on all addresses that the system hands out, for our end of UDP.
uint16_t FreeUdpPort() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Port 0 from the zeroed address makes bind() choose a free one; getsockname() reads it back in
  // network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

bool WriteAll(int fd, const char *data, int count) {
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    // A full buffer gives EAGAIN on the non-blocking descriptor. Then, and after EINTR, the loop
    // waits up to 1 s for room and tries again; other errors give up.
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    ::poll(&p, 1, 1000);
  }
  return true;
}

} // namespace

QString OwnLoopbackAddress() {
  const auto pid = static_cast<uint32_t>(getpid());
  // For pid 70000 (0x11170) this gives 127.101.17.112. The second part stays within 100 to 163.
  return QStringLiteral("127.%1.%2.%3")
      .arg(100 + ((pid >> 16) & 0x3F))
      .arg((pid >> 8) & 0xFF)
      .arg(pid & 0xFF);
}

SimLink::SimLink() {
  NeedApplication();
  ResetLink(ctx);
  ctx.line = &host;
  sock.Wakes(host.receiveEvent());
  // fd is read at the time of the write, so this may be set before OpenSerial runs.
  host.onSerialWrite = [this](const char *data, int count) {
    return WriteAll(fd, data, count) ? count : -1;
  };
  host.onDoEvents = [] { QCoreApplication::processEvents(); };
  host.udp = &sock;
}

SimLink::~SimLink() {
  // The notifier watches fd, so it goes before the descriptor is closed.
  serialNotifier.reset();
  if (fd >= 0) {
    host.receiveEvent().unwatch(fd);
    ::close(fd);
  }
}

bool SimLink::OpenSerial(const QString &path) {
  fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B115200);
  ::tcsetattr(fd, TCSANOW, &t);
  host.receiveEvent().watch(fd);
  serialNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(serialNotifier.get(), &QSocketNotifier::activated, serialNotifier.get(),
                   [this] { ReadSerial(); });
  return true;
}

void SimLink::ReadSerial() {
  std::array<char, kDriverInputBuffer> buffer;
  // Bytes beyond the buffer stay in the line, and the notifier fires again for them.
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0)
    ReceiveSerialBytes(ctx, host, buffer.data(), static_cast<int>(n));
}

bool SimLink::Attach(const QString &boxAddress, bool overUdp) {
  // The attach is done below, with our end of UDP on a port of its own; the engine's own
  // attach sequence must not start on the Discover.
  ctx.attach_allowed = 0;
  const auto deadline = std::chrono::steady_clock::now() + kDiscoverWait;
  const QString discovered = QStringLiteral("server: got discover packet");
  while (!host.lines(1).filter(discovered).size()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // Pumping events is what runs ReadSerial and so lets the awaited log line appear.
    host.doEvents();
    host.receiveEvent().wait(10);
  }
  const quint32 box = QHostAddress(boxAddress).toIPv4Address();
  ctx.baud = 115200;
  ctx.box_mac = {0x02, 0x4B, 0x56, 0x00, 0x00, 0xFF};
  Put32(ctx.box_ip.data(), box);
  ctx.pc_ip = {127, 0, 0, 1};
  ctx.timeout_s = 4;
  ctx.attaching = true;
  std::array<uint8_t, kPacketBufSize> attach{};
  const int length = ::Attach(ctx, attach);
  // The attach request goes out before the switch to UDP even with overUdp; the switch follows
  // only after an answer.
  if (Transact(ctx, host, std::span(attach).first(static_cast<size_t>(length)), kDeviceDefault) !=
      0)
    return false;
  ctx.timeout_s = 1;
  if (overUdp) {
    sock.SetRemoteHost(boxAddress);
    sock.SetRemotePort(kBoxLinkPort);
    sock.SetLocalPort(FreeUdpPort()); // the box's 19286 is taken on loopback by the simulator
    sock.StartListening();
    if (!sock.Listening())
      return false;
    ctx.udp_mode = true;
    ctx.device = kDeviceUdp;
  }
  ctx.rx_seq = 1;
  ctx.link_state = 1;
  DrainReceive(ctx);
  // Proves the link on whichever transport was chosen above.
  const bool alive = RunSendNop(ctx, host).ok;
  ctx.attaching = false;
  return alive;
}
