#pragma once
// What the HTTP upload tests share: a recording front end, a model profile of an HTTP model
// and image files in a temporary folder.

#include "core/JobContext.h"
#include "link/context.h"
#include "tests/support/Crc32Oracle.h"
#include "tests/support/FreshState.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestBox.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

class HttpTest : public ::testing::Test {
protected:
  static constexpr int kProgressMax = 0x10000000;

  void SetUp() override {
    StartFresh();
    box.profile.HttpMode = -1;
    box.profile.FlashSize = 0x2000000;
    box.profile.FlashProgressMax = kProgressMax;
    host.pcIp = host.boxIp = QStringLiteral("127.0.0.1");
  }

  // Writes bytes to a new file, the one the open dialog chose.
  QString ChooseImage(const QByteArray &bytes) {
    const QString path = dir.filePath(QStringLiteral("image%1.img").arg(images++));
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    job.file = path;
    return path;
  }

  // The texts of the message boxes, in order.
  QStringList Messages() const {
    QStringList texts;
    for (const auto &m : host.messages)
      texts << m.text;
    return texts;
  }

  RecordingHost host;
  kelvaup::core::BoxState box;
  kelvaup::link::kv_context link;
  // The jobs run on the fixture's box and link, shown through host.
  kelvaup::core::JobContext job = JobOn(host, link, box);
  QTemporaryDir dir;
  int images = 0;
};

// An image whose bytes are not all alike.
inline QByteArray Pattern(qsizetype size) {
  QByteArray bytes(size, 0);
  for (qsizetype i = 0; i < size; ++i)
    bytes[i] = char((i * 7) ^ (i >> 8));
  return bytes;
}

inline uint32_t Bzip2Crc(const QByteArray &data) {
  return Bzip2Crc(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
}

// The request head exactly as the box must receive it.
inline QByteArray RequestHead(qsizetype length, uint32_t crc) {
  return "PUT /FLASH HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) +
         "\r\nContent-Type: application/x-flash-image\r\nX-Content-CRC: " +
         QByteArray::number(crc) + "\r\n\n";
}
