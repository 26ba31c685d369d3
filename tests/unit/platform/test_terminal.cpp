// Whether stdin and stderr are a terminal, and the terminal's width, with each replaced in turn
// by a pipe and, on Linux, by a pseudo-terminal of a known size.
#include "platform/Terminal.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace kelvaup::platform;

namespace {

#ifdef _WIN32
constexpr DWORD kStdin = STD_INPUT_HANDLE;
constexpr DWORD kStderr = STD_ERROR_HANDLE;

// Puts replacement in the place of the standard handle target until the end of the scope.
class Replaced {
public:
  Replaced(DWORD target, HANDLE replacement) : target_(target), saved_(GetStdHandle(target)) {
    EXPECT_TRUE(SetStdHandle(target, replacement));
  }
  ~Replaced() { SetStdHandle(target_, saved_); }
  Replaced(const Replaced &) = delete;
  Replaced &operator=(const Replaced &) = delete;

private:
  DWORD target_;
  HANDLE saved_;
};

struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0)); }
  ~Pipe() {
    CloseHandle(read);
    CloseHandle(write);
  }
};
#else
constexpr int kStdin = STDIN_FILENO;
constexpr int kStderr = STDERR_FILENO;

// Puts replacement in the place of descriptor target until the end of the scope.
class Replaced {
public:
  Replaced(int target, int replacement) : target_(target), saved_(::dup(target)) {
    EXPECT_GE(saved_, 0);
    EXPECT_EQ(::dup2(replacement, target), target);
  }
  ~Replaced() {
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  Replaced(const Replaced &) = delete;
  Replaced &operator=(const Replaced &) = delete;

private:
  int target_, saved_;
};

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    ::close(read);
    ::close(write);
  }
};

// The slave side of a pseudo-terminal that says it is columns wide.
struct Terminal {
  PtyPair pty;
  int slave = -1;
  explicit Terminal(unsigned short columns) {
    slave = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    const winsize size{24, columns, 0, 0};
    EXPECT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);
  }
  ~Terminal() { ::close(slave); }
};
#endif

} // namespace

TEST(Terminal, APipeIsNone) {
  Pipe pipe;
  {
    Replaced in(kStdin, pipe.read);
    EXPECT_FALSE(StdinIsTerminal());
  }
  Replaced err(kStderr, pipe.write);
  EXPECT_FALSE(StderrIsTerminal());
  EXPECT_EQ(StderrColumns(), std::nullopt);
}

#ifdef _WIN32
TEST(Terminal, APseudoTerminalIsOneAndTellsItsWidth) {
  GTEST_SKIP() << "needs a console of a known width, which a test cannot make for itself here";
}
#else
TEST(Terminal, APseudoTerminalIsOneAndTellsItsWidth) {
  Terminal wide(123);
  ASSERT_GE(wide.slave, 0);
  {
    Replaced in(STDIN_FILENO, wide.slave);
    EXPECT_TRUE(StdinIsTerminal());
  }
  {
    Replaced err(STDERR_FILENO, wide.slave);
    EXPECT_TRUE(StderrIsTerminal());
    EXPECT_EQ(StderrColumns(), 123);
  }
  Terminal unsized(0); // a terminal that does not know its width
  ASSERT_GE(unsized.slave, 0);
  Replaced err(STDERR_FILENO, unsized.slave);
  EXPECT_EQ(StderrColumns(), std::nullopt);
}
#endif
