// The boot console: banner detection, the loader upload's prompts, the second stage's prompt and
// the console tail, fed through a pseudo-terminal in pieces as the port's receive events hand
// them over, nested ones during the loader upload included. Once the box speaks packets the
// link targets take over, so the run ends there.
//
// Input: what the box prints, in pieces as they reach the port: each a length byte and the
// bytes. A piece of length 0 is a pump in which the box says nothing (it is quiet while its
// loader goes up, for instance).
#include "tests/fuzz/FuzzTarget.h"

#include "core/BoxState.h"
#include "link/kvtest.h"
#include "platform/ComPort.h"
#include "session/BoxConnection.h"
#include "session/BoxModels.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestApplication.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::link;
using namespace kelvaup::session;

namespace {

// The box's end of the line is the pty master; the port opens the slave, once per process.
struct Line {
  Line() {
    NeedApplication();
    char path[128] = {};
    FUZZ_CHECK(::openpty(&master, &slave, path, nullptr, nullptr) == 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    port.setPort(QString::fromLatin1(path));
  }
  // What the PC wrote so far.
  void drain() {
    char buffer[4096];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
  }
  int master = -1;
  int slave = -1;
  TComPort port;
};

// The longest text the console waits for: its tail never needs to be longer.
qsizetype LongestAwaitedText() {
  qsizetype longest = qsizetype(sizeof "entering serial loop...") - 1;
  for (const BoxModel &m : BoxModels())
    longest = std::max({longest, m.banner.size(), m.secondStagePrompt.size()});
  return longest;
}

class Console {
public:
  Console(Line &pty, FuzzInput &box)
      : line(pty), input(box), connection(host, pty.port, state, link) {
    link.line = &host;
    host.recordUpToLevel = 0;
    host.boxIp = QStringLiteral("10.0.0.15");
    connection.sleep = [](std::chrono::milliseconds) {};
    // The loader upload pumps events after each piece: the box's next bytes arrive nested.
    host.onDoEvents = [this] {
      line.drain();
      if (connection.ConsoleState < BoxConnection::PacketMode)
        say();
    };
  }

  // Sends the box's next piece and hands it to the console as receive events; false when the
  // box has nothing more to say, speaks packets now, or the connection was closed.
  bool say() {
    if (input.empty())
      return false;
    const QByteArrayView bytes = input.take(input.byte());
    if (bytes.isEmpty())
      return true; // the box is quiet this time
    if (connection.ConsoleState == BoxConnection::PacketMode || !line.port.isOpen())
      return false;
    FUZZ_CHECK(::write(line.master, bytes.data(), size_t(bytes.size())) == bytes.size());
    // Nested deliveries take their share of what is on the line.
    undelivered += bytes.size();
    const QDeadlineTimer deadline(5000);
    while (undelivered > 0 && line.port.isOpen() && !deadline.hasExpired()) {
      line.port.waitForEvents(evRxChar, int(deadline.remainingTime()));
      const int count = line.port.inputCount();
      undelivered -= count;
      if (count > 0)
        receive(count);
    }
    return true;
  }

private:
  void receive(int count) {
    const int before = connection.ConsoleState;
    const QString boxType = connection.BoxType;
    connection.ComPortRxChar(count);
    const int after = connection.ConsoleState;
    FUZZ_CHECK(after >= BoxConnection::WaitBanner && after <= BoxConnection::HttpReady);
    // Past the boot ROM's dialogue the console only moves on.
    FUZZ_CHECK(before < BoxConnection::PacketMode || after >= before);
    // The first banner names the model for the whole connection.
    FUZZ_CHECK(boxType.isEmpty() || connection.BoxType == boxType);
    FUZZ_CHECK(after == BoxConnection::WaitBanner || !connection.BoxType.isEmpty());
    FUZZ_CHECK(connection.ConsoleText.size() < LongestAwaitedText());
  }

  Line &line;
  FuzzInput &input;
  qsizetype undelivered = 0;
  RecordingHost host;
  BoxState state;
  kv_context link;
  BoxConnection connection;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Line line;
  if (!line.port.isOpen())
    FUZZ_CHECK(line.port.open());
  line.port.purge();
  line.drain();
  FuzzInput input(data, size);
  Console console(line, input);
  while (console.say()) {
  }
  return 0;
}
