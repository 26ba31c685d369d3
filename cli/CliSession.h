#pragma once
// One box connection driven from the terminal: the same connection code as the window, with
// waits that end on success, on a failure the box or the program reported, or on a time-out.

#include "BoxConnection.h"
#include "CliHost.h"
#include "ComPort.h"
#include "TcpClient.h"
#include "UdpSockUtil.h"

#include <QString>

#include <functional>

struct CliOptions {
  QString port;
  bool network = false;
  QString pcIp;
  QString boxIp;
  int switchOnTimeoutS = 120;
  int readyTimeoutS = 120;
  // How the jobs' questions are answered.
  CliHost::Answer answers = CliHost::Answer::Ask;
  bool eraseRest = false;
};

class CliSession {
public:
  explicit CliSession(const CliOptions &options);
  ~CliSession();

  // Opens the port and waits for the box to be switched on; false with failure() set.
  bool Connect();
  // Waits for the banner (within the switch-on time-out): the model code, or empty on failure.
  QString WaitForModel();
  // Waits until the box is attached (packet models) or in HTTP mode.
  bool WaitUntilReady();
  void Disconnect();

  QString failure() const { return failure_; }
  CliHost &host() { return host_; }
  BoxConnection &connection() { return connection_; }
  TComPort &port() { return port_; }
  // The HTTP upload's TCP client; Disconnect closes it.
  TcpClient &tcpClient() { return tcp_; }

private:
  // Pumps events until done() holds; false, with failure() set, on a reported failure or after
  // timeoutS seconds.
  bool RunUntil(const std::function<bool()> &done, int timeoutS, const QString &timeoutText);

  CliOptions options_;
  TComPort port_;
  TUdpSockUtil udp_;
  CliHost host_{port_, udp_};
  BoxConnection connection_{host_, port_};
  TcpClient tcp_;
  QString failure_;
};
