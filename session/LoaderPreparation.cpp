/*
 * Builds a loader inside box.loader and appends its check value. The order is fixed: the image is
 * copied, the config block replaces a text marker in it, the part behind the header is encrypted,
 * and the check value is taken last. Patching after encryption would not find the marker, and a
 * check value taken earlier would not match the bytes sent. A step that fails throws, and
 * GetLoader turns that into a message and false.
 */
#include "session/LoaderPreparation.h"

#include "core/BoxState.h"
#include "core/Host.h"
#include "core/LongTime.h"
#include "core/NetworkChoice.h"
#include "data/SuppliedData.h"
#include "i18n/Messages.h"
#include "session/BoxModels.h"
#include "support/aes.h"
#include "support/crc32.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace kelvaup::session {

using core::BoxState;
using core::CurrentLongTime;
using core::Host;
using core::kLoaderBufferSize;
using core::MessageKind;
using core::NetworkChoice;
using core::ReadIpv4Address;
using core::UnusableBoxAddress;
using data::LoadSuppliedFile;
using data::SuppliedDataError;

namespace {

constexpr int kHeaderSize = 16;
// These 27 characters are searched for and then partly overwritten: the config block is 16 bytes
// long, so it cannot run past the marker, whose last 11 characters stay in the loader.
constexpr char kMarker[] = "<-- hardcoded DCA goes here";

void injectConfigBlock(int32_t loaderSize, const NetworkChoice &network, Host &host,
                       BoxState &box) {
  // The search stops at loaderSize, because buffer bytes beyond it do not belong to this loader.
  const auto begin = box.loader.begin();
  const auto end = begin + loaderSize;
  const auto at = std::search(begin, end, kMarker, kMarker + std::strlen(kMarker));
  if (at == end) {
    host.writeLog(0, QStringLiteral("ERROR, no DCA found in Loader!"), true);
    return;
  }
  const auto p = static_cast<int>(at - begin);
  host.writeLog(1, QStringLiteral("Found injectable DCA at pos %1").arg(p + 1), true);

  std::optional<uint32_t> address = network.box.value;
  // The offline address replaces only an empty entry with the network off. Text that gave no
  // address is kept as it is and ends in the exception below.
  if (network.box.empty() && !network.use) {
    address = ReadIpv4Address(kOfflineBoxAddress);
    host.writeLog(
        1, QStringLiteral("No box address set, the loader gets %1").arg(kOfflineBoxAddress), true);
  }
  if (!address)
    throw std::invalid_argument(UnusableBoxAddress(network.box.text).toStdString());
  const std::array<uint8_t, 4> ip{uint8_t(*address >> 24), uint8_t(*address >> 16),
                                  uint8_t(*address >> 8), uint8_t(*address)};
  const std::array<uint8_t, 12> head{
      0x23,  0x01,  0x02,  0x20, 0x04, ip[0],
      ip[1], ip[2], ip[3], 0x41, 0x01, static_cast<uint8_t>(box.recoverBadSectors ? 1 : 0)};
  std::copy(head.begin(), head.end(), at);
  if (box.recoverBadSectors)
    host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + i18n::Text(i18n::Msg::RecoveryEnabled),
                  true);
  uint8_t check = 0;
  for (uint8_t b : head)
    check ^= b;
  const std::array<uint8_t, 4> tail{0xFF, 0x02, 0x00, check};
  std::copy(tail.begin(), tail.end(), at + head.size());
}

void encryptImagePart(int32_t loaderSize, Host &host, BoxState &box) {
  const QByteArray key = LoadSuppliedFile(QStringLiteral("loader-key.bin"));
  const QByteArray iv = LoadSuppliedFile(QStringLiteral("loader-iv.bin"));
  int32_t length = loaderSize - kHeaderSize;
  // The 16 header bytes stay in plain form and the rest is encrypted in place. The length does not
  // change, so loaderSize still holds for the check value.
  support::EncryptLoader(
      box.loader.data() + kHeaderSize, length, reinterpret_cast<const uint8_t *>(key.constData()),
      reinterpret_cast<const uint8_t *>(iv.constData()), [&host](int level, const char *text) {
        host.writeLog(level, QString::fromUtf8(text), true);
      });
}

// Covers the header too, in the form in which it is sent. The CRC starts from all ones, and the
// result is used as returned.
uint32_t loaderCheckValue(int32_t loaderSize, const BoxState &box) {
  return support::UpdateCrc32Long(0xFFFFFFFF, box.loader.data(), static_cast<size_t>(loaderSize));
}

// Copies the model's image (behind the loader header for encrypted models) into the loader.
int32_t copyImage(const BoxModel &model, BoxState &box) {
  const QByteArray image = LoadSuppliedFile(QString::fromLatin1(model.loaderImage));
  int offset = 0;
  if (model.encrypted) {
    const QByteArray header = LoadSuppliedFile(QStringLiteral("loader-header.bin"));
    std::memcpy(box.loader.data(), header.constData(), kHeaderSize);
    offset = kHeaderSize;
  }
  // The extra 4 bytes keep room for the check value that GetLoader writes behind the image.
  if (offset + image.size() + 4 > kLoaderBufferSize)
    throw SuppliedDataError("the loader image is larger than the loader buffer");
  std::memcpy(box.loader.data() + offset, image.constData(), static_cast<size_t>(image.size()));
  return static_cast<int32_t>(offset + image.size());
}

} // namespace

// Takes name and pattern parts in pairs. "Kelvabox Flash Images (*.bin; *.img)|*.bin; *.img||"
// becomes "Kelvabox Flash Images (*.bin *.img)": the name is cut at its bracket because the
// patterns are put back in the new form, and the empty parts at the end are dropped.
QString ToolkitFilter(const QString &filter) {
  const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString name = parts[i].section(QLatin1Char('('), 0, 0).trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &p : patterns)
      p = p.trimmed();
    filters << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
  }
  return filters.join(QStringLiteral(";;"));
}

bool GetLoader(const QString &modelCode, const NetworkChoice &network, Host &host, BoxState &box) {
  const BoxModel *model = FindBoxModel(modelCode);
  // Used when the model is unknown or has no image: the loader already in the buffer then only
  // gets a new check value.
  int32_t loaderSize = box.profile.LoaderSize;
  if (model && model->loaderImage) {
    box.imageFilter =
        ToolkitFilter(model->family == ModelFamily::Nor ? kFlashImagesFilter : kNandImagesFilter);
    try {
      loaderSize = copyImage(*model, box);
      if (model->configBlock)
        injectConfigBlock(loaderSize, network, host, box);
      if (model->encrypted)
        encryptImagePart(loaderSize, host, box);
    } catch (const std::exception &e) {
      host.message(QString::fromUtf8(e.what()), MessageKind::Error);
      return false;
    }
    // Replaces the whole profile, so it waits until the build has succeeded, and LoaderCrc has to
    // be set after it.
    box.profile = ProfileOf(model->family, loaderSize, 0);
  }
  const uint32_t crc = loaderCheckValue(loaderSize, box);
  box.profile.LoaderCrc = static_cast<int32_t>(crc);
  // Highest byte first, directly behind the loader. LoaderSize does not count these 4 bytes, which
  // is why the upload sends LoaderSize + 4.
  for (int i = 0; i < 4; ++i)
    box.loader[static_cast<size_t>(loaderSize + i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return true;
}

} // namespace kelvaup::session
