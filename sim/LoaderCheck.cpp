/*
 * Judges an uploaded loader against the supplied image and collects every finding in one result.
 * CheckLoader() splits off the trailing check value, compares it with the CRC, then checks the
 * length, decrypts where the model needs it, and compares the image with the config block masked
 * out. A wrong check value is only noted and the checks go on, but a wrong length ends them,
 * because the later steps rely on fixed offsets.
 */
#include "sim/LoaderCheck.h"

#include "sim/AesDecrypt.h"
#include "sim/BoxCrc.h"

#include <QJsonArray>

#include <algorithm>
#include <vector>

namespace {

constexpr int kCheckBytes = 4;
constexpr int kHeaderBytes = 16;

uint8_t byteAt(const QByteArray &b, qsizetype i) {
  return static_cast<uint8_t>(b.at(i));
}

// Needs all 16 bytes of the block, as byteAt() does no range handling of its own.
ConfigBlock readConfigBlock(const QByteArray &bytes) {
  ConfigBlock block;
  block.bytes = bytes;
  // Pairs of offset and required value. Offsets 5 to 8 (the address), 11 (the flag, 0 or 1) and 15
  // (the check byte) vary and are therefore not listed.
  static const uint8_t expected[][2] = {{0, 0x23}, {1, 0x01},  {2, 0x02},  {3, 0x20},  {4, 0x04},
                                        {9, 0x41}, {10, 0x01}, {12, 0xFF}, {13, 0x02}, {14, 0x00}};
  block.layoutOk = std::all_of(std::begin(expected), std::end(expected),
                               [&](const uint8_t *e) { return byteAt(bytes, e[0]) == e[1]; }) &&
                   byteAt(bytes, 11) <= 1;
  uint8_t check = 0;
  // The check byte is the XOR of bytes 0 to 11; bytes 12 to 14 are covered by the layout test
  // alone.
  for (int i = 0; i < 12; ++i)
    check ^= byteAt(bytes, i);
  block.checkByteOk = check == byteAt(bytes, 15);
  block.boxIp = QStringLiteral("%1.%2.%3.%4")
                    .arg(byteAt(bytes, 5))
                    .arg(byteAt(bytes, 6))
                    .arg(byteAt(bytes, 7))
                    .arg(byteAt(bytes, 8));
  block.recoverBadSectors = byteAt(bytes, 11) == 1;
  return block;
}

// Decrypts the loader part of an encrypted upload; returns the plain loader.
QByteArray plainLoader(const ModelInfo &model, const LoaderReference &reference,
                       const QByteArray &loader, LoaderCheckResult &result) {
  // result.header stays unset for these models, which toJson() shows as null and the final verdict
  // accepts.
  if (!model.encrypted)
    return loader;
  // A wrong header is recorded but decryption still goes ahead, so one run can report both
  // problems.
  result.header = loader.left(kHeaderBytes) == reference.header;
  if (!*result.header)
    result.errors << QStringLiteral("loader header missing or wrong");
  // Skips the header; the minimum keeps the start iterator in range for a loader shorter than 16
  // bytes.
  std::vector<uint8_t> data(loader.begin() + std::min<qsizetype>(kHeaderBytes, loader.size()),
                            loader.end());
  // The sizes are tested first because the decryption gets bare pointers; the short circuit keeps
  // it from running with a key or IV of another size.
  if (reference.key.size() != 16 || reference.iv.size() != 16 ||
      !DecryptCbcCs2(reinterpret_cast<const uint8_t *>(reference.key.constData()),
                     reinterpret_cast<const uint8_t *>(reference.iv.constData()), data))
    result.errors << QStringLiteral("loader too short to decrypt");
  return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
}

} // namespace

QJsonObject LoaderCheckResult::toJson() const {
  QJsonObject json{{"complete", true}, {"check_value", checkValue},
                   {"length", length}, {"image", image},
                   {"passed", passed}, {"errors", QJsonArray::fromStringList(errors)}};
  // Null means the check did not apply or was not reached, as distinct from false for a failed
  // one.
  json.insert("header", header ? QJsonValue(*header) : QJsonValue());
  if (config)
    json.insert("config_block", QJsonObject{{"layout", config->layoutOk},
                                            {"check_byte", config->checkByteOk},
                                            {"box_ip", config->boxIp},
                                            {"recover_bad_sectors", config->recoverBadSectors},
                                            {"bytes", QString(config->bytes.toHex(' '))}});
  else
    json.insert("config_block", QJsonValue());
  return json;
}

LoaderCheckResult CheckLoader(const ModelInfo &model, const LoaderReference &reference,
                              const QByteArray &upload) {
  LoaderCheckResult result;
  if (upload.size() < kCheckBytes) {
    result.errors << QStringLiteral("upload shorter than its check value");
    return result;
  }
  const QByteArray loader = upload.left(upload.size() - kCheckBytes);
  const QByteArray check = upload.right(kCheckBytes);
  // The register is compared as it stands, without a final inversion.
  const uint32_t reg = UpdateCrc32Reflected(
      0xFFFFFFFF, reinterpret_cast<const uint8_t *>(loader.constData()), size_t(loader.size()));
  // The check value is sent high byte first: 12 34 56 78 reads as 0x12345678.
  const uint32_t sent = uint32_t(byteAt(check, 0)) << 24 | uint32_t(byteAt(check, 1)) << 16 |
                        uint32_t(byteAt(check, 2)) << 8 | byteAt(check, 3);
  result.checkValue = reg == sent;
  if (!result.checkValue)
    result.errors << QStringLiteral("check value %1, the loader's CRC register is %2")
                         .arg(sent, 8, 16, QChar('0'))
                         .arg(reg, 8, 16, QChar('0'));

  // An encrypted upload carries its 16-byte header in front of the image, so an image of 1000
  // bytes needs 1016.
  const qsizetype expected = reference.image.size() + (model.encrypted ? kHeaderBytes : 0);
  result.length = loader.size() == expected;
  if (!result.length) {
    result.errors << QStringLiteral("loader has %1 bytes, this model's has %2")
                         .arg(loader.size())
                         .arg(expected);
    return result;
  }

  QByteArray plain = plainLoader(model, reference, loader, result);
  // -1 when the model has no config block or the image lacks the marker; the block is then neither
  // read nor masked. The marker is longer than 16 bytes, so a block at this offset lies fully
  // inside the image.
  const qsizetype at = model.configBlock ? reference.image.indexOf(kConfigMarker) : -1;
  // The block is judged on its own; everything around it must be the supplied image.
  const auto withoutConfig = [&](QByteArray bytes) {
    // Puts the image's own 16 bytes back over the block, so a valid or invalid config never counts
    // as an image difference.
    if (at >= 0)
      bytes.replace(at, kConfigBlockBytes, reference.image.mid(at, kConfigBlockBytes));
    return bytes;
  };
  if (at >= 0) {
    result.config = readConfigBlock(plain.mid(at, kConfigBlockBytes));
    if (!result.config->layoutOk || !result.config->checkByteOk)
      result.errors << QStringLiteral("config block invalid: %1")
                           .arg(QString(result.config->bytes.toHex(' ')));
  }
  plain = withoutConfig(plain);
  result.image = plain == reference.image;
  if (!result.image) {
    const auto mismatch =
        std::mismatch(plain.begin(), plain.end(), reference.image.begin(), reference.image.end());
    // The offset counts from the start of the plain image, so for an encrypted model the place in
    // the upload is 16 bytes further on.
    result.errors << QStringLiteral("loader differs from the supplied image at offset %1")
                         .arg(mismatch.first - plain.begin());
    // Compares the bytes as sent, to tell a plain loader placed behind the header from one that is
    // really damaged.
    if (model.encrypted && withoutConfig(loader.mid(kHeaderBytes)) == reference.image)
      result.errors << QStringLiteral("loader was not encrypted");
  }
  // length needs no mention, since a wrong one has already returned with passed still false.
  result.passed = result.checkValue && result.image && result.header.value_or(true) &&
                  (!result.config || (result.config->layoutOk && result.config->checkByteOk));
  return result;
}
