#pragma once
// What the socket wrappers (TcpSocket, UdpSocket) and their users share: the outcome of a
// transfer, the error numbers a caller tells apart, and IPv4 addresses from text. Errors are
// the system's own error numbers; qt_error_string describes them.

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace kelvaup::platform {

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// What a send or receive did: bytes moved, or the system's error number (bytes then 0). A
// stream's receive of 0 bytes without error is the peer's end of the connection.
struct SocketIo {
  qint64 bytes = 0;
  int error = 0;
};

// Nothing can move now without blocking; later it can.
bool IsWouldBlock(int error);
// A signal came first; the call may simply be made again.
bool IsInterrupted(int error);
// The peer's port refused an earlier datagram (heard only by a connected datagram socket).
bool IsRefused(int error);

// Error numbers the socket users raise themselves.
extern const int kSocketTimedOut;
extern const int kSocketNotConnected;
extern const int kSocketInvalidArgument;

// How strictly Ipv4FromText reads a dotted address.
enum class Ipv4Form {
  Strict, // exactly four decimal parts: "192.168.0.10"
  Loose,  // also fewer parts and octal or hex ones, as the C library reads them: "10.1", "0x7f.1"
};
// The address text names in host byte order; none when it is not one in that form. The one
// place where the program reads address text the system's way.
std::optional<uint32_t> Ipv4FromText(const QString &text, Ipv4Form form);
// The first IPv4 address the system's resolver gives for a host name; none when it gives none.
std::optional<uint32_t> ResolveIpv4(const QString &name);

} // namespace kelvaup::platform
