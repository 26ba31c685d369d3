#pragma once
// Everything one connection to one box needs, owned and wired in one place: the serial port,
// the UDP endpoint and the TCP client, the receive event their waits block on, the boot console
// (BoxConnection), the link state and the box's profile, the log level and the network choice,
// and the jobs a front end may run on it. The window and kelvaup-cli each drive one; neither
// assembles these parts itself. Several sessions live side by side in one process: none of
// this is program-wide.

#include "core/BoxLine.h"
#include "core/BoxState.h"
#include "core/JobContext.h"
#include "core/JobResult.h"
#include "core/NetworkChoice.h"
#include "http/TcpClient.h"
#include "link/context.h"
#include "net/UdpSockUtil.h"
#include "platform/ComPort.h"
#include "platform/ReceiveEvent.h"
#include "session/BoxConnection.h"
#include "session/JobChoice.h"
#include "session/SessionHost.h"

#include <QString>
#include <QStringList>

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::session {

class BoxSession : private core::BoxLine {
public:
  // host: the front end every part reports to.
  explicit BoxSession(core::Host &host);
  ~BoxSession() override;
  BoxSession(const BoxSession &) = delete;
  BoxSession &operator=(const BoxSession &) = delete;

private:
  // Declared first: the parts below are given them.
  int32_t logLevel_ = 0;
  bool shuttingDown_ = false;
  core::NetworkChoice network_;
  core::Shown shown_;
  SessionHost host_;

public:
  // Every wait of this session's box link blocks on it; its ports wake it.
  platform::ReceiveEvent RxEvent;
  // The box's profile, loader, image types and options (declared before the parts that use it).
  core::BoxState Box;
  // The box link's state.
  link::kv_context Link;
  platform::TComPort ComPort;
  net::TUdpSockUtil UdpSock;
  // The TCP client of the HTTP upload; Disconnect closes it.
  http::TcpClient TCP1;
  BoxConnection Connection;

  // Opens portName and waits for the box to be switched on, over the network as chosen
  // (localAddresses: the PC's addresses it may use); false when nothing was opened (the user
  // was told why).
  bool Connect(const QString &portName, const core::NetworkChoice &network,
               const QStringList &localAddresses);
  // Ends the connection; a running job's waits end at once.
  void Disconnect();
  // The user wants to stop (Ctrl-C, the window closing): the running job stops at its next safe
  // point as after Disconnect. True when the box is in a step that must not be cut (it writes
  // its flash): the connection then ends once that step is over.
  bool stop();
  bool jobRunning() const { return jobRunning_; }
  // What the box's flash holds after what the last (or the running) job did.
  core::BoxHolds holds() const { return job_.facts.holds; }
  bool connected() const override { return Connection.isOpen(); }
  // The program is ending: every wait ends and no job cleans up.
  void shutDown() { shuttingDown_ = true; }
  // Log lines above level (0 normal, 4 every byte) are left out; it may change while connected.
  void setLogLevel(int level) { logLevel_ = level; }

  // Whether the box offers the job, and running it (flash picks the packet flash, the TCP
  // upload or the serial upload). file: what the user chose in the job's file dialog (the image
  // of a flash, the target of a backup); none when it was cancelled.
  bool offers(BoxJob job) const;
  core::JobResult run(BoxJob job, const std::optional<QString> &file = std::nullopt);
  // For a front end that knows its job before Connect (kelvaup-cli): the job's file is checked
  // against the model as soon as the banner names it, and a file that cannot serve stops the
  // connection before the loader goes up (state failed, SessionFailure::BadInput).
  void intendJob(BoxJob job, const std::optional<QString> &file);
  // The intended job's file was refused so (a usage mistake, not a failure of the box).
  bool inputRefused() const { return inputRefused_; }
  // The MAC the box announced since Connect ("02:4B:56:00:00:01"), or empty.
  QString announcedMac() const;

  // The serial port's and the UDP component's events. Nothing thrown here reaches the event
  // loop: a failure is shown as an error box.
  void ComPortRxChar(int count);
  void ComPortError(unsigned errors);
  // The serial port went away: the running job and the connection end, the state is failed.
  void ComPortGone();
  void udpsock2Error(int code);

private:
  // What the box link reaches of its session.
  bool shuttingDown() const override { return shuttingDown_; }
  int serialWrite(const char *data, int count) override { return ComPort.write(data, count); }
  net::TUdpSockUtil *udpSock() override { return &UdpSock; }
  platform::ReceiveEvent &receiveEvent() override { return RxEvent; }
  int32_t &logLevel() override { return logLevel_; }
  const core::NetworkChoice &network() const override { return network_; }
  const core::Shown &shown() const override { return shown_; }

  core::JobResult runJob(BoxJob job);
  // The job's file checked before the job touches the box; a refusal is told as the job would
  // tell it.
  std::optional<core::JobResult> refuseFile(BoxJob job, const std::optional<QString> &file);
  // The image's size against the model's flash: status, log line and error box, as the flash's.
  std::optional<QString> refuseTooBig(const QString &image);
  // A comparison on a model that cannot compare its flash: status, log line and error box.
  bool refuseComparison();
  // The session's part of the facts after the job, and the closing line in the log.
  void closeJob(core::JobResult &result, qint64 milliseconds);
  // Carries out a stop that waited, once no step that must not be cut runs.
  void stopAtSafePoint();
  // Ends the connection for the user's stop; what fails after it in the job is not told.
  void endForStop();
  // Ends the connection after its port went away; the user is told unless a job will tell.
  void EndAfterPortGone(bool tell);

  core::JobContext job_;
  bool jobRunning_ = false;
  bool inputRefused_ = false;
  bool stopWanted_ = false; // a stop waits for the end of a step that must not be cut
  bool stopAsked_ = false;  // the user stopped the running job
};

} // namespace kelvaup::session
