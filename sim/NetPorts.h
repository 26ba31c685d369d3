#pragma once
// The box's network side: the UDP socket of the box link and the TCP port of the second stage.

#include "sim/EventLoop.h"

#include <QByteArray>

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>

// A socket bound to ip:port (0: any free port) and watched for reading.
class BoundSocket {
public:
  BoundSocket(const BoundSocket &) = delete;
  BoundSocket &operator=(const BoundSocket &) = delete;
  uint16_t localPort() const;

protected:
  BoundSocket(EventLoop &loop, int type, const std::string &ip, uint16_t port);
  ~BoundSocket();
  void onReadable(std::function<void()> handler);

  EventLoop &loop_;
  int fd_;
};

class UdpPort : public BoundSocket {
public:
  using Receiver = std::function<void(const QByteArray &, const sockaddr_in &from)>;

  UdpPort(EventLoop &loop, const std::string &ip, uint16_t port);

  void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void send(const QByteArray &datagram, const sockaddr_in &to);

private:
  void onReady();
  Receiver receiver_;
};

class TcpConnection {
public:
  TcpConnection(EventLoop &loop, int fd);
  ~TcpConnection();
  TcpConnection(const TcpConnection &) = delete;
  TcpConnection &operator=(const TcpConnection &) = delete;

  void setReceiver(std::function<void(const QByteArray &)> receiver) {
    receiver_ = std::move(receiver);
  }
  // Called once when the peer has closed or the connection failed.
  void setClosedHandler(std::function<void()> handler) { closed_ = std::move(handler); }
  void write(const QByteArray &bytes) { out_.append(bytes); }
  // Closes once everything written has gone out.
  void closeWhenSent();
  bool isOpen() const { return fd_ >= 0; }

private:
  short wantedEvents() const;
  void onReady(short revents);
  void shutDown();

  EventLoop &loop_;
  int fd_;
  QByteArray out_;
  bool closing_ = false;
  std::function<void(const QByteArray &)> receiver_;
  std::function<void()> closed_;
};

class TcpServer : public BoundSocket {
public:
  using Acceptor = std::function<void(std::unique_ptr<TcpConnection>)>;

  TcpServer(EventLoop &loop, const std::string &ip, uint16_t port);

  void setAcceptor(Acceptor acceptor) { acceptor_ = std::move(acceptor); }

private:
  void onReady();
  Acceptor acceptor_;
};
