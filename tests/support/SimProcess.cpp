/*
 * Forks and executes the simulator and treats its first stdout line as the handshake that carries
 * its ports. start() prepares the arguments, redirects the child's output and waits in
 * readReadyLine(); stop() ends and reaps the child, and the destructor calls it when the test has
 * not. The log, state and flash readers open their files afresh on each call, so they see what has
 * been written so far.
 */
#include "tests/support/SimProcess.h"
#include "tests/support/BoxNetwork.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The steady clock keeps deadlines unaffected by changes to the system time.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

SimProcess::SimProcess() = default;

// stop() resets pid_, so a simulator the test has already stopped is not judged again here.
SimProcess::~SimProcess() {
  // A simulator that does not end cleanly (a sanitizer report, a crash) fails the test.
  if (pid_ > 0)
    if (const int status = stop(); status != 0)
      ADD_FAILURE() << "kelvabox-sim ended with status " << status << "; log:\n"
                    << log().toStdString();
}

void SimProcess::setNetworkNamespace(const QString &name) {
  netns_ = NetworkNamespacePath(name);
}

QString SimProcess::binaryPath() {
  return QStringLiteral(KELVABOX_SIM_PATH);
}

bool SimProcess::start(const QStringList &args, int timeoutMs) {
  if (!dir_.isValid()) {
    error_ = "no temporary directory";
    return false;
  }
  QStringList all = {"--state-dir",     stateDir(), "--link",       linkPath(),
                     "--http-port",     "0",        "--udp-port",   "0",
                     "--udp-peer-port", "0",        "--exit-after", "300"};
  all << args;
  // argv points into these byte arrays, so storage must be complete before argv is filled and must
  // live until execv.
  std::vector<QByteArray> storage;
  storage.push_back(binaryPath().toLocal8Bit());
  for (const QString &arg : all)
    storage.push_back(arg.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &arg : storage)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const QByteArray logPath = dir_.filePath("sim.log").toLocal8Bit();

  int out[2];
  // O_CLOEXEC closes both pipe ends in the simulator; the copy that dup2 puts on stdout does not
  // inherit the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies must not leave a box running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; a changed parent pid shows that
    // it died before.
    if (::getppid() != parent)
      ::_exit(126);
    if (!netns_.isEmpty() && !JoinNetworkNamespace(netns_.constData()))
      ::_exit(125);
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out[1], STDOUT_FILENO);
    // If the log could not be opened, stderr stays that of the test process.
    if (log >= 0)
      ::dup2(log, STDERR_FILENO);
    // The signal mask survives execv, so an inherited block on SIGTERM would make stop() wait for
    // its timeout and then kill.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's write end closed, a child that exits early shows up here as end of file
  // instead of a wait for the full timeout.
  stdoutFd_ = out[0];
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (!readReadyLine(timeoutMs)) {
    // Reaps the child, so a failed start leaves no process behind; error_ keeps the reason.
    stop();
    return false;
  }
  return true;
}

bool SimProcess::readReadyLine(int timeoutMs) {
  QByteArray text;
  const int64_t deadline = nowMs() + timeoutMs;
  // One read may return only part of the line, and the time left shrinks with each round, so
  // timeoutMs bounds the whole wait.
  while (!text.contains('\n')) {
    const int64_t left = deadline - nowMs();
    pollfd p{stdoutFd_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      error_ = "no ready line in time; log: " + log();
      return false;
    }
    char buffer[512];
    const ssize_t got = ::read(stdoutFd_, buffer, sizeof buffer);
    if (got <= 0) {
      error_ = "simulator ended before it was ready; log: " + log();
      return false;
    }
    text.append(buffer, got);
  }
  // For example, "ready udp=19286 tcp=80" sets udpPort_ to 19286 and httpPort_ to 80.
  const QString line = QString::fromLocal8Bit(text.left(text.indexOf('\n')));
  const auto udp = QRegularExpression(" udp=(\\d+)").match(line);
  const auto tcp = QRegularExpression(" tcp=(\\d+)").match(line);
  if (!line.startsWith("ready ") || !udp.hasMatch() || !tcp.hasMatch()) {
    error_ = "unexpected first line: " + line;
    return false;
  }
  udpPort_ = static_cast<uint16_t>(udp.captured(1).toUInt());
  httpPort_ = static_cast<uint16_t>(tcp.captured(1).toUInt());
  return true;
}

int SimProcess::stop(int timeoutMs) {
  if (stdoutFd_ >= 0) {
    ::close(stdoutFd_);
    stdoutFd_ = -1;
  }
  if (pid_ <= 0)
    return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const int64_t deadline = nowMs() + timeoutMs;
  pid_t done = 0;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && nowMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Zero means the child was still running at the deadline. After SIGKILL the blocking wait
  // collects it, so no zombie remains.
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  pid_ = -1;
  // Death by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SimProcess::powerCycle() {
  // Without this check, kill() with pid -1 would signal every process the user may signal.
  if (pid_ > 0)
    ::kill(pid_, SIGUSR1);
}

void SimProcess::pullCable() {
  if (pid_ > 0)
    ::kill(pid_, SIGUSR2);
}

QString SimProcess::log() const {
  QFile file(dir_.filePath("sim.log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QJsonObject SimProcess::state() const {
  QFile file(dir_.filePath("state.json"));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  // Text that does not parse gives an empty object, just like a missing file, so a waitForState()
  // condition must cope with absent keys.
  return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray SimProcess::flash() const {
  QFile file(dir_.filePath("flash.bin"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SimProcess::waitForState(const std::function<bool(const QJsonObject &)> &holds,
                              int timeoutMs) const {
  const int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    // Tested before the deadline, so the condition is checked at least once even with a timeout of
    // 0.
    if (holds(state()))
      return true;
    if (nowMs() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
