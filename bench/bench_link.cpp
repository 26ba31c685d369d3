// Box link throughput against kelvabox-sim (information only, no thresholds):
//  * over UDP on loopback: SendNop round trips per second and the payload rate of 1024-byte
//    WriteMemory requests through Transact, beside a minimal stop-and-wait client in plain C++
//    (same packets, blocking receive) that marks what the protocol allows on this machine;
//  * over the pseudo-terminal with the simulator's 115,200-baud line: the WriteMemory payload
//    rate as a fraction of the line's 11,520 bytes per second.

#include "tests/integration/link/SimLink.h"
#include "tests/support/SimProcess.h"

#include "core/BoxConstants.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace kelvaup::core;
using namespace kelvaup::link;

namespace {

constexpr uint32_t kRam = 0x800000;
constexpr int kNops = 400;      // per round
constexpr int kWrites = 200;    // per round
constexpr int kLineWrites = 64; // about six seconds at 11,520 bytes per second
constexpr double kLineRate = 11520.0;

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<bool()> &run) {
  const auto start = Clock::now();
  if (!run())
    return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plain client: its own framing, one socket, sendto and a blocking recv per request.
class PlainClient {
public:
  PlainClient(const QString &box, uint8_t firstSeq) : seq(firstSeq) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    to.sin_family = AF_INET;
    to.sin_port = htons(kBoxLinkPort);
    inet_pton(AF_INET, box.toLatin1().constData(), &to.sin_addr);
    timeval t{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~PlainClient() { ::close(fd); }
  PlainClient(const PlainClient &) = delete;
  PlainClient &operator=(const PlainClient &) = delete;

  // One request with the given opcode and payload; true when its acknowledgement came.
  bool Request(uint8_t opcode, const std::vector<uint8_t> &payload) {
    const size_t length = 7 + payload.size();
    std::vector<uint8_t> p{
        'K', 'V', static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), opcode, ++seq};
    p.insert(p.end(), payload.begin(), payload.end());
    uint8_t x = 0;
    for (uint8_t b : p)
      x ^= b;
    p.push_back(x);
    for (int send = 0; send < 7; ++send) {
      ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
      uint8_t reply[2048];
      ssize_t n;
      while ((n = ::recv(fd, reply, sizeof reply, 0)) > 0) {
        if (n == 11 && reply[4] == 3 && reply[5] == seq)
          return true;
      }
    }
    return false;
  }
  uint8_t seq;

private:
  int fd;
  sockaddr_in to{};
};

std::vector<uint8_t> WritePayload(uint32_t address) {
  std::vector<uint8_t> p(8 + kMaxWriteBlock, 0x5A);
  Put32(p.data(), address);
  Put32(p.data() + 4, kMaxWriteBlock);
  return p;
}

bool StartAttached(SimProcess &sim, SimLink &link, const QString &address, bool overUdp,
                   const QStringList &extra) {
  if (!sim.start(QStringList{"--start", "loader", "--ip", address, "--udp-port", "19286"} +
                 extra)) {
    std::fprintf(stderr, "simulator did not start: %s\n", sim.error().c_str());
    return false;
  }
  if (!link.OpenSerial(sim.linkPath()) || !link.Attach(address, overUdp)) {
    std::fprintf(stderr, "attach failed\n");
    return false;
  }
  return true;
}

bool EngineWrites(SimLink &link, int first, int count) {
  const std::vector<uint8_t> block(kMaxWriteBlock, 0x5A);
  for (int i = first; i < first + count; ++i) {
    const auto address = kRam + static_cast<uint32_t>(i % 64) * kMaxWriteBlock;
    if (!RunWriteMemory(link.ctx, link.host, address, block).ok)
      return false;
  }
  return true;
}

// Short rounds of the two clients in turn, the order swapped every round, so that load from
// elsewhere on the machine hits both alike: a busy moment spoils a round or two of each side,
// not a whole side. The figure is the ratio of each side's best round; the middle of the
// rounds' own ratios shows how much the load moved them.
constexpr int kRounds = 24;

struct Comparison {
  double engineBest = -1, plainBest = -1, medianRatio = 0;
};

std::optional<Comparison> Compare(const std::function<bool()> &engine,
                                  const std::function<bool()> &plain) {
  Comparison c;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double e = -1, p = -1;
    if (round % 2 == 0) {
      e = Seconds(engine);
      p = Seconds(plain);
    } else {
      p = Seconds(plain);
      e = Seconds(engine);
    }
    if (e < 0 || p < 0)
      return std::nullopt;
    c.engineBest = c.engineBest < 0 ? e : std::min(c.engineBest, e);
    c.plainBest = c.plainBest < 0 ? p : std::min(c.plainBest, p);
    ratios.push_back(p / e);
  }
  std::sort(ratios.begin(), ratios.end());
  c.medianRatio = ratios[ratios.size() / 2];
  return c;
}

void Report(const char *what, const char *unit, double perRound, const Comparison &c,
            double target) {
  std::printf("%-30s engine %9.0f %-4s plain %9.0f %-4s ratio %.3f (target %.2f)  median of "
              "rounds %.3f\n",
              what, perRound / c.engineBest, unit, perRound / c.plainBest, unit,
              c.plainBest / c.engineBest, target, c.medianRatio);
}

} // namespace

int main() {
  const QString address = OwnLoopbackAddress();
  {
    SimProcess sim;
    SimLink link;
    if (!StartAttached(sim, link, address, true, {}))
      return 1;
    PlainClient plain(address, static_cast<uint8_t>(link.ctx.tx_seq));
    // The two clients share the box's sequence: each carries on where the other stopped.
    const auto engineSide = [&](const std::function<bool()> &run) {
      return [&, run] {
        link.ctx.tx_seq = plain.seq;
        const bool ok = run();
        plain.seq = static_cast<uint8_t>(link.ctx.tx_seq);
        return ok;
      };
    };
    int written = 0;
    const auto nops = Compare(engineSide([&] {
                                for (int i = 0; i < kNops; ++i)
                                  if (!RunSendNop(link.ctx, link.host).ok)
                                    return false;
                                return true;
                              }),
                              [&] {
                                for (int i = 0; i < kNops; ++i)
                                  if (!plain.Request(OpSendNop, {}))
                                    return false;
                                return true;
                              });
    const auto writes = Compare(engineSide([&] { return EngineWrites(link, 0, kWrites); }), [&] {
      for (int i = 0; i < kWrites; ++i, ++written)
        if (!plain.Request(OpWriteMemory, WritePayload(kRam + static_cast<uint32_t>(written % 64) *
                                                                  kMaxWriteBlock)))
          return false;
      return true;
    });
    if (!nops || !writes) {
      std::fprintf(stderr, "a request went unanswered\n");
      return 1;
    }
    std::printf("UDP on loopback (%d rounds of each, in turn):\n", kRounds);
    Report("SendNop round trips", "/s", kNops, *nops, 0.9);
    Report("WriteMemory 1024-byte payload", "B/s", kWrites * 1024.0, *writes, 0.95);
  }
  {
    SimProcess sim;
    SimLink link;
    if (!StartAttached(sim, link, address, false, {"--line-rate"}))
      return 1;
    const double seconds = Seconds([&] { return EngineWrites(link, 0, kLineWrites); });
    if (seconds < 0) {
      std::fprintf(stderr, "a request went unanswered\n");
      return 1;
    }
    const double rate = kLineWrites * 1024.0 / seconds;
    std::printf("pseudo-terminal at 115,200 baud:\n");
    std::printf("%-34s engine %10.0f B/s   fraction of 11,520 B/s %.3f (target 0.97)\n",
                "WriteMemory 1024-byte payload", rate, rate / kLineRate);
  }
  return 0;
}
