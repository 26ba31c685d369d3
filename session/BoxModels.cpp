#include "session/BoxModels.h"

#include "core/Timeouts.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <array>

namespace kelvaup::session {

using core::BoxProfile;
using core::kKv41LoaderUploadPause;
using core::kLoaderUploadPause;

namespace {

// Used by the rows of the families None, Nor and Kv42; the rows of HTTP families each name a real
// prompt.
constexpr QByteArrayView kNoPrompt;
constexpr QByteArrayView kSecondStage("2ND STAGE");
// The newer second stage offers a key menu.
constexpr QByteArrayView kPressS("press [S]");
constexpr auto kUsualPause = kLoaderUploadPause;
constexpr auto kKv41Pause = kKv41LoaderUploadPause;

using F = ModelFamily;
// Banners hold a NUL, so their length is given: 8 for "Kelvabox", then space, K, NUL, three for
// the model and CR make 15. Without it the view would end at the NUL, and "Kelvabox K" would match
// the first row for nearly every model. The array size must equal the number of rows, since a
// spare row would have an empty banner, which is found in any text.
constexpr std::array<BoxModel, 16> kModels{{
    {QByteArrayView("Kelvabox K\0V12\r", 15), "KV12", "loaders/KV12.bin", F::Nand32M, true, false,
     kSecondStage, kUsualPause},
    {QByteArrayView("Kelvabox K\0V11\r", 15), "KV11", "loaders/KV11.bin", F::Nor, false, false,
     kNoPrompt, kUsualPause},
    {QByteArrayView("Kelvabox K\0V13\r", 15), "KV13", nullptr, F::None, false, false, kNoPrompt,
     kUsualPause},
    {QByteArrayView("Kelvabox K\0V14\r", 15), "KV14", "loaders/KV14.bin", F::Nand32M, true, false,
     kSecondStage, kUsualPause},
    {QByteArrayView("Kelvabox K\0V21\r", 15), "KV2x", "loaders/KV11.bin", F::Nor, false, false,
     kNoPrompt, kUsualPause},
    {QByteArrayView("Kelvabox K\0V22\r", 15), "KV2x", "loaders/KV11.bin", F::Nor, false, false,
     kNoPrompt, kUsualPause},
    {QByteArrayView("ZORAL\0 315", 10), "ZORAL 315", "loaders/KV11.bin", F::Nor, false, false,
     kNoPrompt, kUsualPause},
    {QByteArrayView("Kelvabox K\0V31\r", 15), "KV31", nullptr, F::None, false, false, kNoPrompt,
     kUsualPause},
    {QByteArrayView("Kelvabox K\0V41\r", 15), "KV41", "loaders/KV41.bin", F::Nor, false, false,
     kNoPrompt, kKv41Pause},
    {QByteArrayView("Kelvabox K\0V42\r", 15), "KV42", "loaders/KV42.bin", F::Kv42, false, false,
     kNoPrompt, kUsualPause},
    {QByteArrayView("Kelvabox K\0V43\r", 15), "KV43", "loaders/KV43.bin", F::Nand32M, true, false,
     kSecondStage, kUsualPause},
    {QByteArrayView("Kelvabox K\0V51\r", 15), "KV51", "loaders/KV51.bin", F::Nand256M, true, true,
     kPressS, kUsualPause},
    {QByteArrayView("Kelvabox K\0V53\r", 15), "KV53", "loaders/KV53.bin", F::Nand64M, true, true,
     kPressS, kUsualPause},
    {QByteArrayView("Kelvabox K\0V52\r", 15), "KV52", "loaders/KV52.bin", F::Nand64M, true, true,
     kPressS, kUsualPause},
    {QByteArrayView("Kelvabox K\0V54\r", 15), "KV54", "loaders/KV54.bin", F::Nand64M, true, true,
     kPressS, kUsualPause},
    {QByteArrayView("Kelvabox K\0V55\r", 15), "KV55", "loaders/KV55.bin", F::Nand256M, true, true,
     kPressS, kUsualPause},
}};

// All bits set, so a flag tests as true, but comparing it with 1 fails.
constexpr int32_t kSet = -1;

} // namespace

std::span<const BoxModel> BoxModels() {
  return kModels;
}

// The match is exact, case included. "KV2x" stands in two rows and yields the V21 one; the two
// differ only in the banner, so either serves.
const BoxModel *FindBoxModel(const QString &code) {
  for (const BoxModel &model : kModels)
    if (code == QLatin1String(model.code))
      return &model;
  return nullptr;
}

std::optional<QString> ModelCodeOf(const QString &given) {
  for (const BoxModel &model : kModels) {
    const QString code = QLatin1String(model.code);
    if (given == code || given == QString(code).remove(QLatin1Char(' ')))
      return code;
  }
  return std::nullopt;
}

QStringList AllModelCodes() {
  QStringList codes;
  for (const BoxModel &model : kModels)
    if (!codes.contains(QLatin1String(model.code)))
      codes << QLatin1String(model.code);
  return codes;
}

std::optional<QString> WrongModelProblem(const QString &model, const QStringList &models) {
  if (models.isEmpty() || models.contains(model))
    return std::nullopt;
  return i18n::FormatText(i18n::Text(i18n::Msg::WrongModel),
                          {model, models.join(QStringLiteral(", "))});
}

BoxProfile ProfileOf(ModelFamily family, int32_t loaderSize, int32_t loaderCrc) {
  BoxProfile p;
  p.LoaderSize = loaderSize;
  p.LoaderCrc = loaderCrc;
  p.RamAddress = 0x800000;
  // The int32_t limit is 0x7FFFFFFF, so adding an offset above 0x7FFFFF needs a wider type.
  p.FlashBase = static_cast<int32_t>(0x7F800000);
  p.LockBitsEnd = 0x800000;
  p.SectorSize = 0x20000;
  switch (family) {
  case ModelFamily::None:
    break;
  case ModelFamily::Nor:
    p.ShowPing = p.UseLockBits = p.UseErase = p.VerifyFlashCrc = p.ShowBackup = kSet;
    // Progress runs to 100 here and not to FlashSize. The size is 62 whole sectors: 0x7C0000 /
    // 0x20000.
    p.FlashProgressMax = 100;
    p.FlashSize = 0x7C0000;
    break;
  case ModelFamily::Kv42:
    p.ShowPing = p.Has2ndStage = p.Show2ndStage = kSet;
    p.FlashProgressMax = p.FlashSize = 0x2000000;
    break;
  case ModelFamily::Nand32M:
    p.Has2ndStage = p.HttpMode = kSet;
    p.FlashProgressMax = p.FlashSize = 0x2000000;
    break;
  case ModelFamily::Nand64M:
    p.Has2ndStage = p.HttpMode = kSet;
    p.FlashProgressMax = 0x4000000;
    p.FlashSize = 0x42000000;
    break;
  case ModelFamily::Nand256M:
    p.Has2ndStage = p.HttpMode = kSet;
    // Four times the Nand64M value, and the only difference between the two families' profiles.
    p.FlashProgressMax = 0x10000000;
    p.FlashSize = 0x42000000;
    break;
  }
  return p;
}

} // namespace kelvaup::session
