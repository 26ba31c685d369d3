#pragma once
// The box's network side: the UDP socket of the box link and the TCP port of the second stage.

#include "EventLoop.h"

#include <QByteArray>

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>

class UdpPort {
public:
  using Receiver = std::function<void(const QByteArray &, const sockaddr_in &from)>;

  UdpPort(EventLoop &loop, const std::string &ip, uint16_t port);
  ~UdpPort();
  UdpPort(const UdpPort &) = delete;
  UdpPort &operator=(const UdpPort &) = delete;

  void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void send(const QByteArray &datagram, const sockaddr_in &to);
  uint16_t localPort() const;

private:
  void onReady();
  EventLoop &loop_;
  int fd_ = -1;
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

class TcpServer {
public:
  using Acceptor = std::function<void(std::unique_ptr<TcpConnection>)>;

  TcpServer(EventLoop &loop, const std::string &ip, uint16_t port);
  ~TcpServer();
  TcpServer(const TcpServer &) = delete;
  TcpServer &operator=(const TcpServer &) = delete;

  void setAcceptor(Acceptor acceptor) { acceptor_ = std::move(acceptor); }
  uint16_t localPort() const;

private:
  void onReady();
  EventLoop &loop_;
  int fd_ = -1;
  Acceptor acceptor_;
};
