// The UDP receive path and the dispatch while a ReadFlash runs: each pump the box (or a
// stranger) sends one datagram over loopback, which the engine's receive pass reads.
//
// Input: one byte for the clock's step per pump (4 ms units), then datagrams, each as a head
// byte and a length byte, then the bytes. Head bits 0-3 are the length's high bits (datagrams
// of up to 4095 bytes, longer than the engine reads); bit 7 sends it from another address,
// bit 6 from the box's address but another port.
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/LinkFuzz.h"

#include "core/BoxConstants.h"
#include "link/engine.h"
#include "net/UdpSockUtil.h"
#include "platform/ReceiveEvent.h"
#include "tests/support/OwnBoxPort.h"
#include "tests/support/TestApplication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaup::core;
using namespace kelvaup::net;
using namespace kelvaup::link;

namespace {

// The exit status ctest counts as skipped.
constexpr int kSkipped = 77;

// Loopback addresses of this process's own, so that runs side by side share no port.
std::array<uint8_t, 4> LoopbackAddress(uint8_t last) {
  return {127, 78, static_cast<uint8_t>(getpid() % 250), last};
}

// A non-blocking datagram socket bound to address:port (port 0: any free one); -1 on failure.
int BoundSocket(std::array<uint8_t, 4> address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  std::memcpy(&local.sin_addr, address.data(), address.size());
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  return ntohs(a.sin_port);
}

// The PC's endpoint and the three senders, made once per process.
struct Endpoints {
  Endpoints() {
    NeedApplication();
    const int freePort = BoundSocket({127, 0, 0, 1}, 0);
    pc.SetLocalPort(PortOf(freePort));
    ::close(freePort);
    pc.SetRemoteHost(QStringLiteral("%1.%2.%3.%4").arg(box[0]).arg(box[1]).arg(box[2]).arg(box[3]));
    pc.SetRemotePort(kBoxLinkPort);
    pc.OnError = [](int) {}; // a failed send or receive ends the command; that is all
    pc.StartListening();
    FUZZ_CHECK(pc.Listening());
    FUZZ_CHECK(boxFd >= 0 && strangerFd >= 0 && otherPortFd >= 0);
  }
  // Drops whatever a run left unread on either side; returns what reached the box.
  std::vector<QByteArray> drain() {
    std::array<char, 4096> buffer{};
    UdpSender sender;
    while (pc.ReceiveFrom(buffer.data(), int(buffer.size()), sender) > 0) {
    }
    std::vector<QByteArray> toBox;
    for (ssize_t n; (n = ::recv(boxFd, buffer.data(), buffer.size(), 0)) >= 0;)
      toBox.emplace_back(buffer.data(), qsizetype(n));
    return toBox;
  }
  void send(int fd, QByteArrayView datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(pc.LocalPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, datagram.data(), size_t(datagram.size()), 0,
             reinterpret_cast<const sockaddr *>(&to), sizeof to);
  }

  const std::array<uint8_t, 4> box = LoopbackAddress(1);
  TUdpSockUtil pc;
  const int boxFd = BoundSocket(box, kBoxLinkPort);
  const int strangerFd = BoundSocket(LoopbackAddress(2), kBoxLinkPort);
  const int otherPortFd = BoundSocket(box, 0);
};

Endpoints &Net() {
  // As root the process gets a network of its own, before any socket is made; otherwise the
  // box's port must be free.
  if (const std::optional<std::string> why = BoxPortUnavailable()) {
    std::fprintf(stderr, "fuzz_link_udp: skipped: %s\n", why->c_str());
    std::exit(kSkipped);
  }
  static Endpoints net;
  return net;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Endpoints &net = Net();
  net.drain();
  FuzzInput input(data, size);
  ReadFlashRun run(kDeviceUdp, net.box, input.byte() * 4);
  run.host.udp = &net.pc;
  run.run([&] {
    if (input.empty())
      return false;
    const uint8_t head = input.byte();
    const qsizetype length = (head & 0x0F) << 8 | input.byte();
    const int from = head & 0x80 ? net.strangerFd : head & 0x40 ? net.otherPortFd : net.boxFd;
    net.send(from, input.take(length));
    // The window's pump would have run the socket's notifier; the wait need not sleep.
    run.host.receiveEvent().set();
    return true;
  });
  run.checkInvariants();
  for (const QByteArray &sent : net.drain())
    FUZZ_CHECK(IsWholePacket(sent));
  return 0;
}
