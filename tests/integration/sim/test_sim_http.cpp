// The simulated second stage: image uploads over TCP on 127.0.0.1 and over the serial line.

#include "tests/integration/sim/SimClient.h"
#include "tests/support/Crc32Oracle.h"
#include "tests/support/SimProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The request head exactly as the program writes it.
QByteArray requestHead(qsizetype length, uint32_t crc) {
  // The head ends in CR LF LF, as the PUT /FAKE request of the serial test does, and not in CR LF
  // CR LF. The checksum goes out as a decimal number.
  return "PUT /FLASH HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) +
         "\r\nContent-Type: application/x-flash-image\r\nX-Content-CRC: " +
         QByteArray::number(crc) + "\r\n\n";
}

// Mixing higher bits of i into the low byte makes neighbouring 256-byte runs differ: byte 0 is 0,
// but byte 256 is 256 ^ 2 = 258, cut to 2. The pattern repeats only after 32768 bytes, so a
// 512-byte piece stored out of place shows in the comparison with flash.
QByteArray image() {
  QByteArray data(100000, 0);
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i ^ (i >> 7));
  return data;
}

// A plain blocking TCP client that reads until the box closes.
class TcpClient {
public:
  explicit TcpClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
  }
  ~TcpClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Without MSG_NOSIGNAL, sending to a box that has already closed the connection would raise
  // SIGPIPE and end the whole test program.
  void send(const QByteArray &bytes) { ::send(fd_, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until needle appears or the box closes; closed() tells which.
  QByteArray readUntil(const QByteArray &needle, int timeoutMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // received_ and closed_ outlive the call: a later call returns everything since the connection
    // was made, and returns at once if the needle is already there. Polling in 100 ms steps lets
    // the deadline be checked on a silent line.
    while (!received_.contains(needle) && !closed_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0)
        continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // 0 is an orderly close and -1 an error such as a reset; both end the reading.
      if (n <= 0)
        closed_ = true;
      else
        received_.append(chunk, n);
    }
    return received_;
  }
  bool closed() const { return closed_; }

private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  QByteArray received_;
};

} // namespace

TEST(SimHttp, TcpUploadOutcomes) {
  struct Case {
    const char *name;
    QStringList args;
    // Added to the correct checksum, so 1 makes the head announce a wrong one for an intact body.
    uint32_t crcChange;
    const char *status;
    bool success;   // "*** 999" and the image in flash.bin
    bool errorLine; // a "!!!" line
  };
  // The 200 OK answers the head alone, before the body is sent, so a wrong checksum or a write
  // error still shows it and fails only in the report. An early close gives neither a success nor
  // an error line.
  const Case cases[] = {
      {"good image", {}, 0, "200 OK", true, false},
      {"wrong checksum", {}, 1, "200 OK", false, true},
      {"server error", {"--http-status", "500"}, 0, "500 ", false, false},
      {"write error", {"--http-error-line"}, 0, "200 OK", false, true},
      {"early close", {"--http-early-close"}, 0, "200 OK", false, false},
  };
  const QByteArray body = image();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV43", "--start", "http"} + c.args))
        << sim.error();
    TcpClient client(sim.httpPort());
    ASSERT_TRUE(client.connected());
    client.send(requestHead(body.size(), Bzip2Crc(body) + c.crcChange));
    const QByteArray head = client.readUntil("\r\n\r\n");
    ASSERT_TRUE(head.startsWith(QByteArray("HTTP/1.1 ") + c.status)) << head.constData();
    if (head.contains("200 OK"))
      client.send(body);
    // This text is not expected to arrive, so the call reads until the box closes, or for 30 s at
    // most.
    const QByteArray all = client.readUntil("never sent");
    EXPECT_TRUE(client.closed()) << "the box closes the connection when done";

    const QByteArray report = all.mid(head.size());
    EXPECT_EQ(report.contains("\n*** 999"), c.success) << report.constData();
    EXPECT_EQ(report.contains("\n!!! "), c.errorLine) << report.constData();
    if (c.success) {
      // 000186a0 is 100000, the size of image(), in hexadecimal.
      EXPECT_TRUE(report.contains("--- 009 progress: 00000000 / 000186a0\n"));
      EXPECT_TRUE(report.endsWith("\n"));
      EXPECT_EQ(sim.flash(), body);
    } else {
      // A failed upload must leave flash empty, even when the whole body was sent.
      EXPECT_TRUE(sim.flash().isEmpty());
    }
    const QJsonObject last = sim.state()["http"].toObject()["last"].toObject();
    EXPECT_EQ(last["written"].toBool(), c.success);
  }
}

TEST(SimHttp, SerialUploadAfterTheDummyRequest) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV12", "--start", "second-stage"})) << sim.error();
  SerialLine line(sim.linkPath());
  ASSERT_TRUE(line.readUntil("2ND STAGE"));
  line.write("T");
  ASSERT_TRUE(line.readUntil("entering serial loop...\r"));

  // The dummy request must bring the box back to its loop. Waiting for that second prompt keeps
  // the real head from arriving too soon.
  line.write("PUT /FAKE HTTP/1.1\r\n\n");
  ASSERT_TRUE(line.readUntil("entering serial loop...\r"));

  const QByteArray body = image();
  line.write(requestHead(body.size(), Bzip2Crc(body)));
  const auto head = line.readUntil("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->contains("200 OK"));
  // 100000 bytes make 195 full pieces and a last one of 160, which mid() cuts short by itself.
  for (qsizetype at = 0; at < body.size(); at += 512)
    line.write(body.mid(at, 512));
  // The serial line stays open after an upload, so the returning prompt marks the end of the
  // report.
  const auto report = line.readUntil("entering serial loop...\r");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->contains("\n*** 999")) << report->constData();
  EXPECT_EQ(sim.flash(), body);
  EXPECT_EQ(sim.state()["http"].toObject()["fake_requests"].toInt(), 1);
}

TEST(SimHttp, NoCaStopsTheSecondStage) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV55", "--start", "second-stage", "--no-ca"})) << sim.error();
  SerialLine line(sim.linkPath());
  ASSERT_TRUE(line.readUntil("press [S]"));
  line.write("T");
  ASSERT_TRUE(line.readUntil("NO CA FOUND"));
  EXPECT_EQ(sim.state()["second_stage"].toObject()["phase"].toString(), "no-ca");
}
