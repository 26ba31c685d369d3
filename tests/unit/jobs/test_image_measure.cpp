// The image's measure of the box's CRC-32 registers, against zlib: the whole image, every
// sector-sized slice and the whole sector range, the last sector padded with 0xFF; and the read
// of a run at its offset, which holds the file to that measure.
#include "core/ImageSource.h"
#include "tests/support/Crc32Oracle.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvaup::core::ImageChangedError;
using kelvaup::core::ImageSource;

namespace {

uint32_t Register(const QByteArray &bytes) {
  return Crc32Register(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

QByteArray Bytes(qsizetype size) {
  return EvenBytes(size, 31);
}

ImageSource Open(const QString &path) {
  auto opened = ImageSource::OpenFile(path);
  return std::move(std::get<ImageSource>(opened));
}

TEST(ImageMeasure, TheBoxsRegistersOfTheImageItsSectorsAndTheirRange) {
  constexpr int kPiece = ImageSource::kMeasurePiece;
  struct Case {
    qsizetype size;
    uint32_t sector; // a sector of the box, or one the measure's pieces do not line up with
  };
  const Case cases[] = {
      {1, 0x20000},           {0x20000 - 1, 0x20000},     {0x20000, 0x20000},
      {0x20000 + 1, 0x20000}, {3 * 0x20000 + 5, 0x20000}, {kPiece * 3 + 7, 100000},
      {200000, 100000},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes in sectors of " << c.sector);
    const QByteArray image = Bytes(c.size);
    const QString path = dir.filePath(QStringLiteral("image.img"));
    ASSERT_TRUE(WriteWholeFile(path, image));
    const qsizetype sectors = (c.size + c.sector - 1) / c.sector;
    const QByteArray flash = image + QByteArray(sectors * c.sector - c.size, char(0xFF));

    ImageSource source = Open(path);
    source.measureSectors(c.sector);
    source.measure();

    const auto &crcs = source.flashCrcs();
    EXPECT_EQ(crcs.image, Register(image));
    EXPECT_EQ(crcs.whole, Register(flash));
    ASSERT_EQ(qsizetype(crcs.sectors.size()), sectors);
    for (qsizetype s = 0; s < sectors; ++s)
      EXPECT_EQ(crcs.sectors[size_t(s)], Register(flash.mid(s * c.sector, c.sector))) << s;
    // A run read again at its offset is the image's bytes there, the last one short.
    const qsizetype last = (sectors - 1) * c.sector;
    EXPECT_EQ(source.readMeasuredAt(last, c.size - last), image.mid(last));
  }
}

TEST(ImageMeasure, ARunReadAfterTheFileChangedIsRefused) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("image.img"));
  const QByteArray image = Bytes(3 * 0x20000);
  struct Case {
    const char *name;
    QByteArray after;
  };
  QByteArray changed = image;
  changed[0x20000 + 4] = char(~changed[0x20000 + 4]);
  const Case cases[] = {
      {"a byte of the run changed", changed},
      {"cut short", image.left(0x20000 + 10)},
      {"grown", image + QByteArray("more")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(path, image));
    ImageSource source = Open(path);
    source.measureSectors(0x20000);
    source.measure();
    QFile inPlace(path); // rewritten, not replaced: the opened file sees the new bytes
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(inPlace.write(c.after), c.after.size());
    inPlace.close();
    EXPECT_THROW(source.readMeasuredAt(0x20000, 0x20000), ImageChangedError);
  }
}

} // namespace
