#pragma once
// The TCP client of the HTTP upload: one non-blocking connection from the PC's address to the
// box. The job polls it between message pumps, so it needs no events of its own. Sends hand
// the stack what it takes at once and keep nothing back; failures of socket operations are
// raised as EWinSock, failures of an established connection are kept as error code and text.

#include "core/Errors.h"
#include "core/Timeouts.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace kelvaup::http {

class TcpClient {
public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient &) = delete;
  TcpClient &operator=(const TcpClient &) = delete;

  QString Host;      // the box's IPv4 address
  QString LocalHost; // the PC's address the connection is made from; empty: any
  QString Port;
  int TimeOut = int(core::kTcpConnectTimeout.count()); // seconds a connection attempt may take
  // Seconds the stack may take nothing of the upload before the box counts as gone.
  int SendTimeOut = int(core::kTcpBlockTimeout.count());

  // true: starts connecting (EWinSock when the addresses cannot be used); false: closes.
  void SetActive(bool active);
  bool Active() const { return socket.isOpen(); }
  // Established, and not closed by the box with nothing left to read. Notices the outcome of
  // a connection attempt, including its time-out.
  bool Connected();

  // Sends all of text, waiting up to TimeOut for room; EWinSock on failure.
  void SendText(const QByteArray &text);
  // What the stack took at once, 0 included; a failure sets the error code and gives 0.
  // more: further data follows at once, so the stack may fill whole segments before sending.
  int SendBuffer(const char *data, int count, bool more = false);
  // Whether the socket takes data, waiting up to waitMs for it.
  bool ReadyToSend(int waitMs = 0);
  // Waits up to waitMs for received bytes or the end of the connection.
  void WaitReadable(int waitMs);
  // Everything received so far; empty when nothing is waiting.
  QByteArray ReadAvailable();
  int BytesBuffered() const;

  int ErrorCode() const { return errorCode; }
  QString ErrorText() const;

private:
  enum class State { Closed, Connecting, Established };

  void Fail(int code); // the connection ends with a socket error
  void Close();

  platform::TcpSocket socket;
  State state = State::Closed;
  int errorCode = 0;
  QElapsedTimer connecting;
};

} // namespace kelvaup::http
