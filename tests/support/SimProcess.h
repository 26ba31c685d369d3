#pragma once
// Runs kelvabox-sim as a child process for one test: a fresh temporary state directory and
// serial link, free UDP and TCP ports on 127.0.0.1, ready when the simulator says so, stopped
// (SIGTERM, then SIGKILL after a bounded wait) when the object goes away; a simulator that then
// does not exit with status 0 fails the running test.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

class SimProcess {
public:
  SimProcess();
  ~SimProcess();
  SimProcess(const SimProcess &) = delete;
  SimProcess &operator=(const SimProcess &) = delete;

  // The launcher passes --state-dir, --link, --http-port 0, --udp-port 0, --udp-peer-port 0 and
  // --exit-after 300 first; args come after them and override them. False when the simulator
  // did not report ready within timeoutMs (error() says why).
  bool start(const QStringList &args, int timeoutMs = 30000);
  // Exit status of the simulator, or -1 when it had to be killed or was not running.
  int stop(int timeoutMs = 10000);
  // Runs the simulator in this network namespace (a name under /run/netns); set before start().
  void setNetworkNamespace(const QString &name);
  // Switches the box off and on (SIGUSR1): boot ROM again, flash kept.
  void powerCycle();
  // Pulls the serial cable (SIGUSR2): the line hangs up and the link goes; UDP and TCP carry on.
  void pullCable();

  QString linkPath() const { return dir_.filePath("tty"); }
  QString stateDir() const { return dir_.path(); }
  uint16_t udpPort() const { return udpPort_; }
  uint16_t httpPort() const { return httpPort_; }
  std::string error() const { return error_.toStdString(); }
  // The simulator's stderr (its --trace output goes there).
  QString log() const;

  // state.json as last written; empty when there is none yet.
  QJsonObject state() const;
  QByteArray flash() const;
  // Polls state.json until holds(state) or timeoutMs passed.
  bool waitForState(const std::function<bool(const QJsonObject &)> &holds,
                    int timeoutMs = 30000) const;

  static QString binaryPath();

private:
  bool readReadyLine(int timeoutMs);

  QTemporaryDir dir_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  uint16_t udpPort_ = 0;
  uint16_t httpPort_ = 0;
  QString error_;
  QByteArray netns_;
};
