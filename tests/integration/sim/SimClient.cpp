/*
 * Builds and checks the box's packets, carries them over a serial line or a loopback UDP socket,
 * and prepares loader uploads. A packet starts with "KV" and its total length, and ends with a
 * byte that brings the XOR of the whole packet to zero; building and reading share that rule. The
 * serial reads work on one buffer, so bytes behind a match wait for the next read, whether text or
 * packet is wanted. An upload is put together from the inside out: config block, encryption,
 * header, then the check value over the result. Reads that fail or time out return nullopt.
 */
#include "tests/integration/sim/SimClient.h"

#include "data/SuppliedData.h"
#include "sim/SimModels.h"
#include "tests/support/Crc32Oracle.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QStringList>

#include <chrono>

using namespace kelvaup::data;

namespace {

// The steady clock does not jump when the system time is set, so deadlines built on it keep their
// length.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes a point in time, not a duration, so repeated calls share one time limit. A deadline
// already past returns before poll, which would wait forever on a negative timeout.
bool waitReadable(int fd, int64_t deadlineMs) {
  const int64_t left = deadlineMs - nowMs();
  pollfd p{fd, POLLIN, 0};
  return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
}

// char may be signed: without the cast, a byte such as 0xC2 would turn negative and spoil the
// shifts and ORs that build lengths.
uint8_t at(const QByteArray &b, qsizetype i) {
  return static_cast<uint8_t>(b.at(i));
}

} // namespace

QByteArray Be32(uint32_t value) {
  QByteArray out(4, 0);
  for (int i = 0; i < 4; ++i)
    out[i] = char(value >> (24 - 8 * i));
  return out;
}

// Each byte is widened to uint32_t before its shift, since a promoted int would overflow for 0x80
// << 24. offset + 3 must lie inside bytes.
uint32_t Be32At(const QByteArray &bytes, qsizetype offset) {
  return uint32_t(at(bytes, offset)) << 24 | uint32_t(at(bytes, offset + 1)) << 16 |
         uint32_t(at(bytes, offset + 2)) << 8 | at(bytes, offset + 3);
}

QByteArray Frame(uint8_t opcode, uint8_t sequence, const QByteArray &payload) {
  // The 7 bytes around the payload are "KV", two length bytes, opcode, sequence and checksum. The
  // 17-byte payload of AttachFrame gives 24, stored as 00 18. Two length bytes limit the payload
  // to 65528.
  const int length = 7 + int(payload.size());
  QByteArray frame;
  frame.append('K').append('V').append(char(length >> 8)).append(char(length));
  frame.append(char(opcode)).append(char(sequence)).append(payload);
  char sum = 0;
  for (const char c : frame)
    sum ^= c;
  return frame.append(sum);
}

bool FrameChecksumOk(const QByteArray &frame) {
  // The size test comes first, so the length bytes are only read when they exist. The stated
  // length must match exactly; trailing bytes make the frame invalid.
  if (frame.size() < 7 || ((at(frame, 2) << 8) | at(frame, 3)) != frame.size())
    return false;
  char sum = 0;
  for (const char c : frame)
    sum ^= c;
  return sum == 0;
}

QByteArray AttachFrame() {
  // baud 115200, MAC 02:4B:56:00:00:FF, box 127.0.0.1, PC 127.0.0.1
  return Frame(1, 0,
               QByteArray::fromHex("01C200"
                                   "024B560000FF"
                                   "7F000001"
                                   "7F000001"));
}

SerialLine::SerialLine(const QString &path) {
  // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_CLOEXEC keeps it
  // out of programs started later. If opening fails, fd_ stays negative and isOpen() tells the
  // caller.
  fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0)
    return;
  // Raw mode is needed for binary traffic: a terminal's defaults would echo, translate line ends
  // and hold input back until a newline. The flush then drops what was queued before.
  termios tio{};
  ::tcgetattr(fd_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd_, TCSANOW, &tio);
  ::tcflush(fd_, TCIOFLUSH);
}

SerialLine::~SerialLine() {
  if (fd_ >= 0)
    ::close(fd_);
}

void SerialLine::write(const QByteArray &bytes) {
  // write may take only part of the data, so the loop goes on from where it stopped. An error or a
  // count of 0 ends it.
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
    if (n <= 0)
      return;
    done += n;
  }
}

bool SerialLine::fill(int64_t deadlineMs) {
  if (!waitReadable(fd_, deadlineMs))
    return false;
  char chunk[4096];
  const ssize_t n = ::read(fd_, chunk, sizeof chunk);
  if (n > 0)
    buffer_.append(chunk, n);
  return n > 0;
}

std::optional<QByteArray> SerialLine::readUntil(const QByteArray &needle, int timeoutMs) {
  const int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    // The buffer is searched before the line is read, because an earlier read may already have
    // brought the needle. With "xxok\rKV" buffered and "ok\r" wanted, "xxok\r" is returned and
    // "KV" stays. After a timeout the buffer is kept.
    const qsizetype found = buffer_.indexOf(needle);
    if (found >= 0) {
      const QByteArray text = buffer_.left(found + needle.size());
      buffer_.remove(0, text.size());
      return text;
    }
    if (!fill(deadline))
      return std::nullopt;
  }
}

std::optional<QByteArray> SerialLine::readFrame(int timeoutMs) {
  const int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    const qsizetype start = buffer_.indexOf("KV");
    if (start > 0)
      buffer_.remove(0, start);
    if (start >= 0 && buffer_.size() >= 4) {
      const int length = (at(buffer_, 2) << 8) | at(buffer_, 3);
      // No frame is shorter than 7 bytes, so this "KV" was not a start. Only the 'K' is dropped,
      // so that a real frame beginning shortly after is still found; a bad checksum is handled
      // likewise.
      if (length < 7) {
        buffer_.remove(0, 1);
        continue;
      }
      if (buffer_.size() >= length) {
        const QByteArray frame = buffer_.left(length);
        if (FrameChecksumOk(frame)) {
          buffer_.remove(0, length);
          return frame;
        }
        buffer_.remove(0, 1);
        continue;
      }
    } else if (start < 0 && !buffer_.endsWith('K')) {
      // Text without a marker is thrown away, except when it ends in 'K': the 'V' may come with
      // the next read.
      buffer_.clear();
    }
    if (!fill(deadline))
      return std::nullopt;
  }
}

UdpLink::UdpLink(uint16_t simPort) : simPort_(simPort) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets bind pick a free one, so several links can exist side by side.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local);
}

UdpLink::~UdpLink() {
  ::close(fd_);
}

void UdpLink::send(const QByteArray &datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(simPort_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd_, datagram.constData(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to),
           sizeof to);
}

std::optional<QByteArray> UdpLink::receive(int timeoutMs) {
  if (!waitReadable(fd_, nowMs() + timeoutMs))
    return std::nullopt;
  // Larger than any UDP datagram, so recv cuts nothing off. An empty datagram returns an empty
  // array, which differs from the nullopt of a timeout.
  QByteArray buffer(65536, 0);
  const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (n < 0)
    return std::nullopt;
  buffer.truncate(n);
  return buffer;
}

// Ciphertext stealing adds no padding: the result is as long as plain, which must have at least 16
// bytes. key and iv are passed without their lengths and must be 16 bytes each. Any failure
// returns an empty array.
QByteArray EncryptCs2(const QByteArray &key, const QByteArray &iv, const QByteArray &plain) {
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC-CTS", nullptr);
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  char mode[] = "CS2";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, mode, 0),
      OSSL_PARAM_construct_end()};
  QByteArray out(plain.size() + 16, 0);
  int written = 0;
  int last = 0;
  const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
  const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
  auto *o = reinterpret_cast<unsigned char *>(out.data());
  // The whole text goes into a single update call, because OpenSSL's stealing mode cannot be fed
  // in pieces.
  const bool ok = EVP_EncryptInit_ex2(context, cipher, k, v, params) == 1 &&
                  EVP_EncryptUpdate(context, o, &written,
                                    reinterpret_cast<const unsigned char *>(plain.constData()),
                                    int(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(context, o + written, &last) == 1;
  // Freed before the result is looked at, so the failure path releases them too.
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
  if (!ok)
    return {};
  out.truncate(written + last);
  return out;
}

// Each Tamper value is applied at the stage it concerns, and later stages are computed over the
// spoiled data, so the checks belonging to them still match. detected must be a name that
// FindModel knows.
QByteArray PrepareUpload(const QString &detected, bool config, bool encrypted, const QString &boxIp,
                         bool recover, Tamper tamper) {
  QByteArray image =
      LoadSuppliedFile(QString::fromStdString(LoaderFileOf(*FindModel(detected.toStdString()))));
  if (config) {
    const qsizetype marker = image.indexOf("<-- hardcoded DCA goes here");
    QByteArray block = QByteArray::fromHex("23010220 04");
    for (const QString &part : boxIp.split('.'))
      block.append(char(part.toInt()));
    block.append(QByteArray::fromHex("4101")).append(char(recover ? 1 : 0));
    // The check byte is the XOR of the 12 bytes gathered so far; the three bytes added after it
    // are not covered. Tampering flips its lowest bit.
    char check = 0;
    for (const char c : block)
      check ^= c;
    block.append(QByteArray::fromHex("FF0200"))
        .append(char(check ^ (tamper == Tamper::ConfigCheckByte)));
    // As many bytes are replaced as the block has, 16 in all, so the image keeps its size and what
    // follows the marker does not move.
    image.replace(marker, block.size(), block);
  }
  if (tamper == Tamper::ImageByte)
    image[image.size() / 2] = char(image[image.size() / 2] ^ 0x40);
  QByteArray loader = image;
  if (encrypted) {
    QByteArray header = LoadSuppliedFile("loader-header.bin");
    if (tamper == Tamper::Header)
      header[0] = char(header[0] ^ 1);
    loader = header + (tamper == Tamper::NotEncrypted
                           ? image
                           : EncryptCs2(LoadSuppliedFile("loader-key.bin"),
                                        LoadSuppliedFile("loader-iv.bin"), image));
  }
  const uint32_t reg = Crc32Register(loader);
  // Tampering flips one bit of the value sent, while the loader itself stays intact. For the other
  // cases the value is correct for the spoiled loader.
  return loader + Be32(tamper == Tamper::CheckValue ? reg ^ 0x100 : reg);
}
