// The boot console fed with scripted text on a pseudo-terminal: what it answers the boot ROM
// and when.
#include "core/BoxState.h"
#include "core/ModelProfile.h"
#include "core/Timeouts.h"
#include "i18n/mylocales.h"
#include "link/kvtest.h"
#include "platform/ComPort.h"
#include "session/BoxConnection.h"
#include "tests/support/FreshState.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::link;
using namespace kelvaup::session;

namespace {

using namespace std::chrono_literals;

QCoreApplication &App() {
  static int argc = 1;
  static char name[] = "test_boot_console";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// The box's end of the line is the pty master; the connection opens the slave.
class BootConsole : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    StartFresh();
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    host.isConnected = false;
    link.line = &host;
    port.wakes(host.receiveEvent());
    host.boxIp = QStringLiteral("10.0.0.15");
    connection.sleep = [this](std::chrono::milliseconds ms) { sleeps.push_back(ms); };
    // The box reads while the loader goes out, as a real one does; a full line would stall it.
    host.onDoEvents = [this] { Drain(); };
    QObject::connect(&port, &TComPort::OnRxChar, [this](int n) { connection.ComPortRxChar(n); });
    ASSERT_TRUE(connection.Connect(QString::fromLatin1(name), {}));
  }
  void TearDown() override {
    connection.Disconnect();
    ::close(master);
    ::close(slave);
    StartFresh();
  }

  // Writes all of bytes, letting the console read whenever the line is full.
  void Feed(QByteArrayView bytes) {
    QElapsedTimer time;
    time.start();
    qsizetype done = 0;
    while (done < bytes.size() && time.elapsed() < 60000) {
      const ssize_t n = ::write(master, bytes.data() + done, size_t(bytes.size() - done));
      if (n > 0)
        done += n;
      else
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(done, bytes.size()) << "the console did not keep up";
  }
  void BoxSays(QByteArrayView text) {
    ASSERT_EQ(::write(master, text.data(), size_t(text.size())), text.size());
    Pump();
  }
  // Lets the receive events run, then collects what the PC wrote to the box.
  void Pump() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Drain();
  }
  void Drain() {
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
      fromPc.append(buf, n);
  }

  int master = -1, slave = -1;
  RecordingHost host;
  TComPort port;
  BoxState box;
  kv_context link;
  BoxConnection connection{host, port, box, link};
  std::vector<std::chrono::milliseconds> sleeps;
  QByteArray fromPc;
};

TEST_F(BootConsole, BannerSplitOverReceiveEvents) {
  BoxSays("garbage before Kelvabox K");
  EXPECT_TRUE(connection.BoxType.isEmpty());
  BoxSays(QByteArrayView("\0V41\r\n", 6));
  EXPECT_EQ(connection.BoxType, QStringLiteral("KV41"));
  EXPECT_EQ(fromPc, QByteArray("kelva"));
  EXPECT_EQ(connection.ConsoleState, BoxConnection::WaitOk);
  EXPECT_TRUE(connection.ConsoleText.isEmpty()) << "text before the banner is discarded";
}

TEST_F(BootConsole, OkNeedsItsLineEnd) {
  BoxSays(QByteArrayView("Kelvabox K\0V11\r", 15));
  fromPc.clear();
  BoxSays("ok");
  EXPECT_TRUE(fromPc.isEmpty());
  EXPECT_EQ(connection.ConsoleState, BoxConnection::WaitOk);
  BoxSays("\r");
  const int length = 43040 + 4;
  EXPECT_EQ(fromPc, QByteArray::fromHex("4734000000") + QByteArray(1, char(length >> 16)) +
                        QByteArray(1, char(length >> 8)) + QByteArray(1, char(length)));
  EXPECT_EQ(connection.ConsoleState, BoxConnection::WaitLoading);
  EXPECT_EQ(host.progressMaxValue, length);
}

TEST_F(BootConsole, SecondBannerPreparesTheModelSeenFirst) {
  BoxSays(QByteArrayView("Kelvabox K\0V41\r", 15));
  BoxSays(QByteArrayView("Kelvabox K\0V42\r", 15));
  EXPECT_EQ(connection.BoxType, QStringLiteral("KV41"));
  EXPECT_EQ(fromPc, QByteArray("kelvakelva"));
  EXPECT_EQ(box.profile.LoaderSize, 65568);
  EXPECT_EQ(connection.ConsoleState, BoxConnection::WaitOk);
}

TEST_F(BootConsole, LoaderUploadInChunksAfterTheModelsPause) {
  struct Case {
    const char *banner;
    std::chrono::milliseconds pause;
    int uploaded;
  };
  const Case cases[] = {{"Kelvabox K\0V41\r", 3000ms, 65568 + 4},
                        {"Kelvabox K\0V11\r", 1500ms, 43040 + 4}};
  for (const Case &c : cases) {
    sleeps.clear();
    fromPc.clear();
    connection.ConsoleState = BoxConnection::WaitBanner;
    connection.BoxType.clear();
    BoxSays(QByteArrayView(c.banner, 15));
    BoxSays("ok\n");
    fromPc.clear();
    sleeps.clear();
    BoxSays("loading instr. file");
    // The pause, in slices that a stop is noticed between, then the loader's first piece.
    std::chrono::milliseconds paused{};
    size_t slices = 0;
    for (; slices < sleeps.size() && sleeps[slices] != kelvaup::core::kBetweenLoaderPieces;
         ++slices)
      paused += sleeps[slices];
    EXPECT_EQ(paused, c.pause) << c.banner;
    EXPECT_GT(slices, 1u);
    EXPECT_EQ(fromPc.size(), c.uploaded);
    EXPECT_EQ(fromPc.left(c.uploaded - 4),
              QByteArray(reinterpret_cast<const char *>(box.loader.data()), c.uploaded - 4));
    EXPECT_EQ(connection.ConsoleState, BoxConnection::PacketMode);
    EXPECT_EQ(host.statusText, QStringLiteral("upload completed, waiting for acknowledge..."));
  }
}

// A box that prints without end: the console keeps a short tail, not everything, and still
// recognises a banner that comes after 64 MiB of text.
TEST_F(BootConsole, EndlessTextKeepsLittleAndABannerAfterItIsFound) {
  host.recordUpToLevel = 2; // the console bytes themselves are logged at level 3
  const QByteArray line = QByteArray(1023, 'x') + '\n';
  qsizetype largest = 0;
  host.onDoEvents = [] {};
  QObject::connect(&port, &TComPort::OnRxChar,
                   [&](int) { largest = std::max(largest, connection.ConsoleText.capacity()); });
  constexpr int kLines = 64 * 1024; // 64 MiB
  for (int i = 0; i < kLines && !HasFailure(); ++i)
    Feed(line);
  Feed(QByteArrayView("Kelvabox K\0V41\r", 15));
  Pump();
  EXPECT_EQ(connection.BoxType, QStringLiteral("KV41"));
  EXPECT_LT(largest, 64 * 1024) << "the console held on to what it had read";
}

// A repeated request while the loader goes up is ignored: the box gets one whole copy.
TEST_F(BootConsole, RepeatedLoaderRequestDuringTheUploadIsIgnored) {
  BoxSays(QByteArrayView("Kelvabox K\0V41\r", 15));
  BoxSays("ok\n");
  fromPc.clear();
  bool repeated = false;
  // The upload pumps events as the window's does, so receive events run nested in it.
  host.onDoEvents = [&] {
    QCoreApplication::processEvents();
    Drain();
    if (!repeated && fromPc.size() > 4096) {
      repeated = true;
      ASSERT_EQ(::write(master, "loading instr. file", 19), 19);
    }
  };
  BoxSays("loading instr. file");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(fromPc.size(), 65568 + 4);
  EXPECT_EQ(fromPc.left(65568),
            QByteArray(reinterpret_cast<const char *>(box.loader.data()), 65568));
  // It ends the console's log line: the bytes of the console are logged as they come.
  EXPECT_TRUE(host.lines().join('\n').contains(
      QStringLiteral("loading instr. file#loader upload running: repeated request ignored")));
}

// What the box prints is logged byte by byte: text as it is, anything else escaped, so that no
// control code of the box reaches the memo or a terminal. Lines are joined with '|' below, and
// the '#' that ends each read is left out.
TEST_F(BootConsole, ConsoleBytesAreLoggedAsTextOrEscaped) {
  struct Case {
    const char *what;
    std::vector<QByteArray> reads;
    const char *logged;
  };
  const std::vector<Case> cases{
      {"printable text unchanged", {"abc XYZ 0-9 ~{}[]!"}, "abc XYZ 0-9 ~{}[]!"},
      {"NUL keeps its tilde", {QByteArray("K\0V", 3)}, "K~V"},
      {"CR LF is one line end", {"ok\r\nnext\r\n"}, R"(ok\n|next\n|)"},
      {"a lone CR ends the line", {"a\rb"}, R"(a\n|b)"},
      {"a lone LF ends the line", {"a\nb"}, "a|b"},
      {"CR and its LF in two reads", {"a\r", "\nb"}, R"(a\n|b)"},
      {"escape sequences", {"\x1b[2J\x1b]0;title\x07"}, R"(\x1B[2J\x1B]0;title\x07)"},
      {"other control bytes", {"\x01\x08\t\x7f"}, R"(\x01\x08\x09\x7F)"},
      {"high bytes", {"\x80\x9b\xe9\xff"}, R"(\x80\x9B\xE9\xFF)"},
  };
  for (const Case &c : cases) {
    host.log.clear();
    for (const QByteArray &read : c.reads)
      BoxSays(read);
    EXPECT_EQ(host.lines(3).join('|').remove('#').toStdString(), c.logged) << c.what;
  }
  // The banner is still found in the raw bytes, escape codes around it.
  BoxSays(QByteArrayView("\x1b[0m\xffKelvabox K\0V41\r\n", 20));
  EXPECT_EQ(connection.BoxType, QStringLiteral("KV41"));
}

// A new banner before the loader runs: the box was switched off and on. Whether it comes while
// the loader goes up or just after, the upload starts over, and the front end is told.
TEST_F(BootConsole, BannerBeforeTheLoaderRunsStartsTheUploadOver) {
  const QByteArray banner("Kelvabox K\0V41\r\n", 16);
  const int whole = 65568 + 4;
  for (const bool duringUpload : {true, false}) {
    SCOPED_TRACE(duringUpload ? "during the upload" : "after the upload");
    connection.ConsoleState = BoxConnection::WaitBanner;
    connection.BoxType.clear();
    host.sessionStates.clear();
    BoxSays(banner);
    BoxSays("ok\n");
    fromPc.clear();
    bool restarted = false;
    host.onDoEvents = [&] {
      QCoreApplication::processEvents();
      Drain();
      if (duringUpload && !restarted && fromPc.size() > 8192) {
        restarted = true;
        ASSERT_EQ(::write(master, banner.data(), size_t(banner.size())), banner.size());
      }
    };
    BoxSays("loading instr. file");
    if (!duringUpload) {
      EXPECT_EQ(fromPc.size(), whole);
      EXPECT_EQ(connection.ConsoleState, BoxConnection::PacketMode);
      fromPc.clear();
      BoxSays(banner);
    } else {
      ASSERT_TRUE(restarted);
      EXPECT_LT(fromPc.size(), whole) << "the rest of the loader went to a restarted box";
    }
    EXPECT_TRUE(fromPc.endsWith("kelva"));
    EXPECT_EQ(connection.ConsoleState, BoxConnection::WaitOk);
    EXPECT_TRUE(host.lines().contains(
        QRegularExpression(QStringLiteral("^\\S+ the box restarted during the flash-loader "
                                          "upload: starting over$"))));
    ASSERT_GE(host.sessionStates.size(), 2u);
    EXPECT_EQ(host.sessionStates.end()[-2].first, SessionState::BoxRestarted);
    EXPECT_EQ(host.sessionStates.back().first, SessionState::UploadingLoader);
    // The next upload goes out whole.
    BoxSays("ok\n");
    fromPc.clear();
    BoxSays("loading instr. file");
    EXPECT_EQ(fromPc.size(), whole);
  }
}

// Asked for the model only, the console answers the banner and goes no further: no upload
// header however the box answers.
TEST_F(BootConsole, StopBeforeUploadHoldsAfterTheGreeting) {
  connection.stopBeforeUpload = true;
  BoxSays(QByteArrayView("Kelvabox K\0V41\r", 15));
  EXPECT_FALSE(connection.greetingAnswered); // closing now could drop the greeting
  BoxSays("ok\r\n");
  EXPECT_TRUE(connection.greetingAnswered);
  BoxSays(QByteArrayView("Kelvabox K\0V41\r", 15));
  EXPECT_EQ(connection.BoxType, QStringLiteral("KV41"));
  EXPECT_EQ(fromPc, QByteArray("kelva"));
  EXPECT_EQ(connection.ConsoleState, BoxConnection::HeldBeforeUpload);
  ASSERT_FALSE(host.sessionStates.empty());
  EXPECT_EQ(host.sessionStates.back().first, SessionState::HeldBeforeUpload);
}

TEST_F(BootConsole, HttpModelHandsOverToTheSecondStage) {
  BoxSays(QByteArrayView("Kelvabox K\0V52\r", 15));
  BoxSays("ok\r");
  BoxSays("loading instr. file");
  EXPECT_EQ(connection.ConsoleState, BoxConnection::WaitPrompt);
  fromPc.clear();
  BoxSays("2ND STAGE"); // not the prompt of this model
  EXPECT_TRUE(fromPc.isEmpty());
  BoxSays("press [S]");
  EXPECT_EQ(fromPc, QByteArray("T"));
  EXPECT_EQ(host.statusText, QStringLiteral("initiating HTTP mode"));
  BoxSays("entering serial loop...\r");
  EXPECT_EQ(host.statusText, QStringLiteral("Box is in serial HTTP mode"));
  EXPECT_EQ(link.link_state, 1);
  EXPECT_EQ(connection.ConsoleState, BoxConnection::HttpReady);
  // What a front end learns, as data, on the way.
  std::vector<SessionState> states;
  for (const auto &[state, failure] : host.sessionStates) {
    states.push_back(state);
    EXPECT_EQ(failure, SessionFailure::None);
  }
  EXPECT_EQ(states, (std::vector<SessionState>{SessionState::WaitingForPowerOn,
                                               SessionState::UploadingLoader,
                                               SessionState::ReadySerialHttp}));
}

} // namespace
