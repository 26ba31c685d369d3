#include "platform/ReceiveEvent.h"

#include "platform/Sockets_win.h"

#include <winsock2.h> // before <windows.h>, which would otherwise bring the old winsock.h

#include <windows.h>

#include <algorithm>

// The event is a datagram socket on the loopback address connected to itself: set() sends it a
// byte, and a wait is one select() on it and the watched sockets, so either ends the wait at
// once. A Windows event object cannot take part in select(), and waiting for one in slices
// between looks at the sockets would wake late by up to a timer tick (about 16 ms).

namespace kelvaup::platform {

namespace {

SOCKET Native(qintptr handle) {
  return static_cast<SOCKET>(handle);
}

SOCKET OpenSelfWaking() {
  int error = 0;
  const SOCKET s = OpenNonBlocking(SOCK_DGRAM, error);
  if (s == INVALID_SOCKET)
    return s;
  sockaddr_in self = SystemAddress({INADDR_LOOPBACK, 0});
  int length = sizeof self;
  // Connected to itself, it takes datagrams from nobody else.
  if (bind(s, reinterpret_cast<const sockaddr *>(&self), sizeof self) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&self), &length) != 0 ||
      connect(s, reinterpret_cast<const sockaddr *>(&self), sizeof self) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// set() sends only while no byte waits, so a few at most arrive from threads racing each other.
constexpr int kMostSignalsDrained = 64;

} // namespace

ReceiveEvent::~ReceiveEvent() {
  close();
}

bool ReceiveEvent::create() {
  if (event == -1) {
    const SOCKET s = OpenSelfWaking();
    event = s == INVALID_SOCKET ? -1 : static_cast<qintptr>(s);
  }
  return event != -1;
}

bool ReceiveEvent::set() {
  if (event == -1)
    return false;
  const SOCKET s = Native(event);
  // A byte that waits is signal enough: the queue stays short however often set() comes first.
  if (ReadableWithin(s, 0))
    return true;
  const char one = 1;
  return send(s, &one, 1, 0) == 1 || IsWouldBlock(WSAGetLastError());
}

bool ReceiveEvent::wait(int timeoutMs) {
  const int ms = std::max(timeoutMs, 0);
  fd_set readable;
  FD_ZERO(&readable);
  if (event != -1)
    FD_SET(Native(event), &readable);
  for (qintptr handle : watched)
    FD_SET(Native(handle), &readable);
  if (readable.fd_count == 0) { // select() refuses to wait for nothing
    Sleep(static_cast<DWORD>(ms));
    return false;
  }
  timeval limit{ms / 1000, ms % 1000 * 1000};
  if (select(0, &readable, nullptr, nullptr, &limit) <= 0)
    return false;
  if (event != -1 && FD_ISSET(Native(event), &readable)) {
    char byte; // taking every waiting byte resets the event: auto-reset
    for (int taken = 0; taken < kMostSignalsDrained && recv(Native(event), &byte, 1, 0) == 1;)
      ++taken;
  }
  return true;
}

void ReceiveEvent::watch(qintptr handle) {
  if (handle != -1 && std::find(watched.begin(), watched.end(), handle) == watched.end())
    watched.push_back(handle);
}

void ReceiveEvent::unwatch(qintptr handle) {
  std::erase(watched, handle);
}

void ReceiveEvent::close() {
  watched.clear();
  if (event != -1)
    closesocket(Native(event));
  event = -1;
}

} // namespace kelvaup::platform
