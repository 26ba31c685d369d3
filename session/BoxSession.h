#pragma once
// Everything one connection to one box needs, owned and wired in one place: the serial port,
// the UDP endpoint and the TCP client, the boot console (BoxConnection), the link state and
// the box's profile, and the jobs a front end may run on it. The window and kelvaup-cli each
// drive one; neither assembles these parts itself.

#include "BoxConnection.h"
#include "BoxState.h"
#include "ComPort.h"
#include "JobChoice.h"
#include "JobContext.h"
#include "JobResult.h"
#include "TcpClient.h"
#include "UdpSockUtil.h"
#include "context.h"

#include <QString>
#include <QStringList>

class Host;

class BoxSession {
public:
  // host: the front end every part reports to. The log level is the program's DebugLevel.
  explicit BoxSession(Host &host);
  ~BoxSession();
  BoxSession(const BoxSession &) = delete;
  BoxSession &operator=(const BoxSession &) = delete;

  // The box's profile, loader, image types and options (declared before the parts that use it).
  BoxState Box;
  // The box link's state.
  kv_context Link;
  TComPort ComPort;
  TUdpSockUtil UdpSock;
  // The TCP client of the HTTP upload; Disconnect closes it.
  TcpClient TCP1;
  BoxConnection Connection;

  // Opens portName and waits for the box to be switched on; false when nothing was opened
  // (the user was told why).
  bool Connect(const QString &portName, const QStringList &localAddresses);
  void Disconnect();

  // Whether the box offers the job, and running it (flash picks the packet flash, the TCP
  // upload or the serial upload).
  bool offers(BoxJob job) const;
  JobResult run(BoxJob job);

  // The serial port's and the UDP component's events. Nothing thrown here reaches the event
  // loop: a failure is shown as an error box.
  void ComPortRxChar(int count);
  void ComPortError(unsigned errors);
  // The serial port went away: the running job and the connection end, the state is failed.
  void ComPortGone();
  void udpsock2Error(int code);

private:
  JobResult runJob(BoxJob job);
  // Ends the connection after its port went away; the user is told unless a job will tell.
  void EndAfterPortGone(bool tell);

  Host &host_;
  JobContext job_;
  bool jobRunning_ = false;
};
