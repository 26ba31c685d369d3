// Whether stdin and stderr are a terminal, and the terminal's width, with each replaced in turn
// by a pipe and by a pseudo-terminal of a known size.
#include "platform/Terminal.h"

#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kelvaup::platform;

namespace {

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
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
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

} // namespace

TEST(Terminal, APipeIsNone) {
  Pipe pipe;
  {
    Replaced in(STDIN_FILENO, pipe.ends[0]);
    EXPECT_FALSE(StdinIsTerminal());
  }
  Replaced err(STDERR_FILENO, pipe.ends[1]);
  EXPECT_FALSE(StderrIsTerminal());
  EXPECT_EQ(StderrColumns(), std::nullopt);
}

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
