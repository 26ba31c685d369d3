#pragma once
// A deliberately small client of the simulated box, written for these tests only: frames,
// serial line and UDP socket, plus an independent loader preparation (OpenSSL for the
// encryption) so that the simulator's checks are tested against something it did not build.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

QByteArray Frame(uint8_t opcode, uint8_t sequence, const QByteArray &payload);
QByteArray Be32(uint32_t value);
uint32_t Be32At(const QByteArray &bytes, qsizetype offset);
bool FrameChecksumOk(const QByteArray &frame);

// The program's Attach: 115200 baud, a MAC, box and PC addresses.
QByteArray AttachFrame();

class SerialLine {
public:
  explicit SerialLine(const QString &path);
  ~SerialLine();
  SerialLine(const SerialLine &) = delete;
  SerialLine &operator=(const SerialLine &) = delete;

  bool isOpen() const { return fd_ >= 0; }
  void write(const QByteArray &bytes);
  // Everything up to and including needle; the rest stays buffered.
  std::optional<QByteArray> readUntil(const QByteArray &needle, int timeoutMs = 30000);
  // The next frame with a good checksum; text between frames is skipped.
  std::optional<QByteArray> readFrame(int timeoutMs = 30000);

private:
  bool fill(int64_t deadlineMs);
  int fd_ = -1;
  QByteArray buffer_;
};

class UdpLink {
public:
  explicit UdpLink(uint16_t simPort);
  ~UdpLink();
  UdpLink(const UdpLink &) = delete;
  UdpLink &operator=(const UdpLink &) = delete;

  void send(const QByteArray &datagram);
  std::optional<QByteArray> receive(int timeoutMs = 30000);

private:
  int fd_ = -1;
  uint16_t simPort_;
};

// AES-128-CBC with ciphertext stealing in CS2 order, by OpenSSL.
QByteArray EncryptCs2(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);

// How a prepared loader is spoiled for the negative cases.
enum class Tamper { None, CheckValue, ImageByte, ConfigCheckByte, Header, NotEncrypted };

// The upload the program sends after the 8-byte header: loader (config block, encryption as the
// model needs) and its 4 check bytes. detected: "KV41", "KV52", ...
QByteArray PrepareUpload(const QString &detected, bool config, bool encrypted, const QString &boxIp,
                         bool recover, Tamper tamper = Tamper::None);
