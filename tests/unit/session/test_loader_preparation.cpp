// The bytes that go up to the boot ROM for each model, and the model profile that comes with
// them, checked against the supplied images and an independent CRC (zlib).
#include "core/BoxState.h"
#include "core/ModelProfile.h"
#include "data/SuppliedData.h"
#include "i18n/mylocales.h"
#include "session/BoxModels.h"
#include "session/LoaderPreparation.h"
#include "support/aes.h"
#include "tests/support/FreshState.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArrayView>

using namespace kelvaup::support;
using namespace kelvaup::data;
using namespace kelvaup::core;
using namespace kelvaup::session;

namespace {

// Placeholder text of 27 characters inside a loader image. The tests look for it in the supplied
// image to learn where GetLoader must put its 16-byte block, so they hold no fixed offsets of
// their own.
constexpr QByteArrayView kMarker("<-- hardcoded DCA goes here");

// The check value as the box computes it: the CRC-32 register, not complemented, MSB first.
QByteArray CheckBytes(const QByteArray &loader) {
  // zlib complements the register before returning it, so the complement here undoes that. The
  // cast comes first because uLong may be 64 bits wide. For empty input crc32 gives 0 and the
  // register is FFFFFFFF, the value expected of models without a loader.
  const uint32_t reg = ~static_cast<uint32_t>(crc32(
      0, reinterpret_cast<const Bytef *>(loader.constData()), static_cast<uInt>(loader.size())));
  const char bytes[] = {static_cast<char>(reg >> 24), static_cast<char>(reg >> 16),
                        static_cast<char>(reg >> 8), static_cast<char>(reg)};
  // The length is given because the array has no terminating zero and may hold zero bytes.
  return QByteArray(bytes, 4);
}

// Each test calls GetLoader on box, which leaves the bytes in box.loader and their count in
// box.profile.LoaderSize. Upload then reads both back for comparison with an expectation built
// from the supplied files.
class LoaderPreparation : public FreshStateTest {
protected:
  void SetUp() override {
    FreshStateTest::SetUp();
    // These four parts are the bytes C0 A8 00 0A in the expected blocks below; another address
    // here means changing those too.
    host.boxIp = QStringLiteral("192.168.0.10");
  }
  // What goes up to the boot ROM: the loader and its check bytes.
  QByteArray Upload() const {
    // LoaderSize leaves out the four check bytes, hence the addition. With a LoaderSize of 0 the
    // result is the check bytes alone.
    return QByteArray(reinterpret_cast<const char *>(box.loader.data()),
                      box.profile.LoaderSize + 4);
  }
  RecordingHost host;
  BoxState box;
};

TEST_F(LoaderPreparation, ConfigBlockWithAndWithoutRecovery) {
  const QByteArray image = LoadSuppliedFile(QStringLiteral("loaders/KV43.bin"));
  const qsizetype p = image.indexOf(kMarker);
  ASSERT_GE(p, 0);
  struct Case {
    uint8_t recover;
    QByteArray block;
  };
  // Both blocks are 16 bytes. The address stands at offsets 5 to 8 and the recovery flag at offset
  // 11; the last byte moves with the flag, from 26 to 27.
  const Case cases[] = {
      {0, QByteArray::fromHex("2301022004C0A8000A410100FF020026")},
      {1, QByteArray::fromHex("2301022004C0A8000A410101FF020027")},
  };
  for (const Case &c : cases) {
    box.recoverBadSectors = c.recover != 0;
    // Without this, the second round could pass on lines logged by the first.
    host.log.clear();
    ASSERT_TRUE(GetLoader(QStringLiteral("KV43"), host.network(), host, box));
    const QByteArray upload = Upload();
    ASSERT_EQ(upload.size(), image.size() + 4);
    QByteArray expected = image;
    // Sixteen bytes give way to sixteen, so the image keeps its size and everything after the
    // block its offset.
    expected.replace(p, 16, c.block);
    EXPECT_EQ(upload.left(image.size()), expected) << "recovery " << int(c.recover);
    // The block is shorter than the marker, so the last 11 characters, "A goes here", must still
    // follow it.
    EXPECT_EQ(upload.mid(p + 16, kMarker.size() - 16), kMarker.sliced(16).toByteArray());
    EXPECT_EQ(upload.right(4), CheckBytes(expected));
    // The logged position counts from 1, while indexOf counts from 0.
    EXPECT_TRUE(host.logged(QStringLiteral("Found injectable DCA at pos %1").arg(p + 1)))
        << host.lines().join('|').toStdString();
    EXPECT_EQ(host.lines(0).join('\n').contains(QStringLiteral("Enabled recovery of bad sectors")),
              c.recover == 1);
    EXPECT_EQ(box.imageFilter, QStringLiteral("Kelvabox NAND Flash Images (*.nfi)"));
  }
}

TEST_F(LoaderPreparation, EncryptedModelKeepsItsHeaderPlainAndEncryptsTheRest) {
  const QByteArray header = LoadSuppliedFile(QStringLiteral("loader-header.bin"));
  const QByteArray key = LoadSuppliedFile(QStringLiteral("loader-key.bin"));
  const QByteArray iv = LoadSuppliedFile(QStringLiteral("loader-iv.bin"));
  const QByteArray image = LoadSuppliedFile(QStringLiteral("loaders/KV52.bin"));
  // The upload starts with a 16-byte header that the image file lacks. A marker at offset 100 of
  // the image would be at 116 in the upload and logged as 117.
  const qsizetype p = image.indexOf(kMarker) + 16; // counted from the start of the upload

  ASSERT_TRUE(GetLoader(QStringLiteral("KV52"), host.network(), host, box));
  EXPECT_EQ(box.profile.LoaderSize, 283876);
  EXPECT_TRUE(host.logged(QStringLiteral("Found injectable DCA at pos %1").arg(p + 1)));

  QByteArray plain = header + image;
  // The block goes in before encryption, since the marker can only be found and replaced in the
  // plain image.
  plain.replace(p, 16, QByteArray::fromHex("2301022004C0A8000A410100FF020026"));
  int32_t length = static_cast<int32_t>(image.size());
  // Encrypts in place from behind the header. From here on plain holds the plain header followed
  // by encrypted bytes, in spite of its name.
  EncryptLoader(reinterpret_cast<uint8_t *>(plain.data()) + 16, length,
                reinterpret_cast<const uint8_t *>(key.constData()),
                reinterpret_cast<const uint8_t *>(iv.constData()), [](int, const char *) {});
  const QByteArray upload = Upload();
  EXPECT_EQ(upload.left(16), header);
  EXPECT_EQ(upload.left(plain.size()), plain);
  // The expectation comes from EncryptLoader too, so the comparison above would also hold if that
  // function changed nothing. This line shows that the bytes really differ from the image.
  EXPECT_NE(upload.mid(16, 64), image.left(64));
  // The check value covers what is sent, header and encrypted bytes, not the image before
  // encryption.
  EXPECT_EQ(upload.right(4), CheckBytes(plain));
}

// Having no loader is not an error: GetLoader returns true, and the check value is that of zero
// bytes.
TEST_F(LoaderPreparation, ModelsWithoutLoaderUploadOnlyTheCheckValue) {
  for (const char *model : {"KV13", "KV31"}) {
    box.clearLoader();
    // A value GetLoader would not set itself, so that an untouched filter can be told from a
    // rewritten one.
    box.imageFilter = QStringLiteral("before");
    EXPECT_TRUE(GetLoader(QString::fromLatin1(model), host.network(), host, box));
    EXPECT_EQ(box.imageFilter, QStringLiteral("before")) << "unchanged for a model without loader";
    EXPECT_EQ(Upload(), QByteArray::fromHex("FFFFFFFF")) << model;
    EXPECT_EQ(box.profile.ShowPing, 0);
  }
}

// A PC without a network address has no box address to give; with the network off the loader
// gets the offline default, with the network on the empty address is refused like a wrong one.
TEST_F(LoaderPreparation, EmptyBoxAddressWithTheNetworkOffGivesTheOfflineDefault) {
  host.boxIp.clear();
  ASSERT_TRUE(GetLoader(QStringLiteral("KV43"), host.network(), host, box));
  const QByteArray image = LoadSuppliedFile(QStringLiteral("loaders/KV43.bin"));
  // The address starts at offset 5 of the block, and a9 fe 00 0a is 169.254.0.10.
  EXPECT_EQ(Upload().mid(image.indexOf(kMarker) + 5, 4).toHex(), QByteArray("a9fe000a"));
  EXPECT_TRUE(host.logged(QStringLiteral("No box address set, the loader gets 169.254.0.10")));
}

TEST_F(LoaderPreparation, UnusableBoxAddressStopsBeforeProfileAndCheckValue) {
  // With the network off, the empty address would get the offline default instead of being
  // refused.
  host.useNet = true;
  for (const char *address : {"", "192.168.0", "192.168.x.10"}) {
    box.clearLoader();
    // Cleared for each address, so that the count of one below means one message per refusal.
    host.messages.clear();
    host.boxIp = QString::fromLatin1(address);
    EXPECT_FALSE(GetLoader(QStringLiteral("KV12"), host.network(), host, box)) << address;
    EXPECT_EQ(box.profile.LoaderSize, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("'%1'").arg(address)))
        << host.messages[0].text.toStdString();
  }
}

TEST_F(LoaderPreparation, ProfileOfEveryModel) {
  struct Row {
    const char *model;
    int32_t size, ping, lock, erase, verify, backup, has2nd, show2nd, http, progressMax, flashSize;
    bool nand;
  };
  // Flags that are set hold -1, not 1, and the comparison is exact.
  constexpr int32_t S = -1;
  const Row rows[] = {
      {"KV11", 43040, S, S, S, S, S, 0, 0, 0, 100, 0x7C0000, false},
      {"KV2x", 43040, S, S, S, S, S, 0, 0, 0, 100, 0x7C0000, false},
      {"ZORAL 315", 43040, S, S, S, S, S, 0, 0, 0, 100, 0x7C0000, false},
      {"KV41", 65568, S, S, S, S, S, 0, 0, 0, 100, 0x7C0000, false},
      {"KV42", 103128, S, 0, 0, 0, 0, S, S, 0, 0x2000000, 0x2000000, true},
      {"KV43", 369880, 0, 0, 0, 0, 0, S, 0, S, 0x2000000, 0x2000000, true},
      {"KV12", 301080, 0, 0, 0, 0, 0, S, 0, S, 0x2000000, 0x2000000, true},
      {"KV14", 304352, 0, 0, 0, 0, 0, S, 0, S, 0x2000000, 0x2000000, true},
      {"KV52", 283876, 0, 0, 0, 0, 0, S, 0, S, 0x4000000, 0x42000000, true},
      {"KV51", 286756, 0, 0, 0, 0, 0, S, 0, S, 0x10000000, 0x42000000, true},
      {"KV54", 265552, 0, 0, 0, 0, 0, S, 0, S, 0x4000000, 0x42000000, true},
      {"KV53", 284220, 0, 0, 0, 0, 0, S, 0, S, 0x4000000, 0x42000000, true},
      {"KV55", 284648, 0, 0, 0, 0, 0, S, 0, S, 0x10000000, 0x42000000, true},
  };
  for (const Row &r : rows) {
    box.clearLoader();
    ASSERT_TRUE(GetLoader(QString::fromLatin1(r.model), host.network(), host, box)) << r.model;
    const BoxProfile &p = box.profile;
    // Same order as want below; a field added to one list must go in the same place in the other.
    const std::vector<int32_t> got{p.LoaderSize,       p.ShowPing,       p.UseLockBits,
                                   p.UseErase,         p.VerifyFlashCrc, p.ShowBackup,
                                   p.Has2ndStage,      p.Show2ndStage,   p.HttpMode,
                                   p.FlashProgressMax, p.FlashSize};
    const std::vector<int32_t> want{r.size,   r.ping,        r.lock,     r.erase,
                                    r.verify, r.backup,      r.has2nd,   r.show2nd,
                                    r.http,   r.progressMax, r.flashSize};
    EXPECT_EQ(got, want) << r.model;
    EXPECT_EQ(p.RamAddress, 0x800000);
    EXPECT_EQ(static_cast<uint32_t>(p.FlashBase), 0x7F800000u);
    EXPECT_EQ(p.LockBitsEnd, 0x800000);
    EXPECT_EQ(p.SectorSize, 0x20000);
    EXPECT_EQ(box.imageFilter, r.nand ? QStringLiteral("Kelvabox NAND Flash Images (*.nfi)")
                                      : QStringLiteral("Kelvabox Flash Images (*.bin *.img)"))
        << r.model;
    // Models with HttpMode set are left out because their upload differs from the file, as the
    // tests above show for KV43 and KV52. KV42 is a NAND model but has the flag at 0, so it is
    // compared.
    if (!r.http) { // uploaded unchanged apart from the check value
      EXPECT_EQ(Upload().left(r.size),
                LoadSuppliedFile(
                    QString::fromLatin1(FindBoxModel(QString::fromLatin1(r.model))->loaderImage)))
          << r.model;
    }
  }
}

// The loader file of each model code; KV13, KV31 and unknown codes have none.
TEST(BoxModels, LoaderImageOfEachModelCode) {
  // An empty second entry means no loader. The last rows show that a code must match exactly:
  // lower case or a trailing space finds nothing.
  const std::pair<const char *, const char *> cases[] = {
      {"KV11", "loaders/KV11.bin"},
      {"KV2x", "loaders/KV11.bin"},
      {"ZORAL 315", "loaders/KV11.bin"},
      {"KV41", "loaders/KV41.bin"},
      {"KV42", "loaders/KV42.bin"},
      {"KV43", "loaders/KV43.bin"},
      {"KV12", "loaders/KV12.bin"},
      {"KV14", "loaders/KV14.bin"},
      {"KV51", "loaders/KV51.bin"},
      {"KV52", "loaders/KV52.bin"},
      {"KV53", "loaders/KV53.bin"},
      {"KV54", "loaders/KV54.bin"},
      {"KV55", "loaders/KV55.bin"},
      {"KV13", ""},
      {"KV31", ""},
      {"", ""},
      {"kv41", ""},
      {"KV41 ", ""},
      {"KV56", ""},
  };
  for (const auto &[code, image] : cases) {
    const BoxModel *model = FindBoxModel(QString::fromLatin1(code));
    // An unknown code (null model) and a known one without an image both become a null QString,
    // which Qt treats as equal to the empty string in the table.
    EXPECT_EQ(model && model->loaderImage ? QString::fromLatin1(model->loaderImage) : QString(),
              QString::fromLatin1(image))
        << code;
  }
}

} // namespace
