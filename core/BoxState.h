#pragma once
// What one box's connection and its jobs keep between them, owned by that box's session: the
// model's profile, the prepared loader, the image types of its file dialogs and the options the
// user chose for it. Two sessions in one process never share any of it.

#include "core/ModelProfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvaup::core {

struct BoxState {
  // Filter of the image open and save dialogs, in the toolkit's form ("Name (*.a *.b);;..."),
  // until the loader preparation sets the model's own.
  static inline const QString kDesignImageFilter =
      QStringLiteral("Kelvabox Images (*.img);;Kelvabox NAND-Images (*.nfi)");

  BoxProfile profile;
  // The prepared loader and its 4 check bytes.
  std::vector<uint8_t> loader = std::vector<uint8_t>(kLoaderBufferSize);
  // The model's image types; they stay across connections.
  QString imageFilter = kDesignImageFilter;
  // The "recover bad sectors" option, read by the loader preparation at the next banner.
  bool recoverBadSectors = false;
  // The "send only the sectors that differ" option of the packet flash.
  bool onlyChanged = false;
  // The models the job is for, as the banner names them; empty: any. A box of another model is
  // stopped before its loader upload.
  QStringList models;
  // The SHA-256 a flash's image must have (the job is pinned to one image), or none.
  std::optional<QByteArray> pinnedSha256;

  // Disconnect: no profile, a zero-filled loader.
  void clearLoader() {
    profile = BoxProfile{};
    std::fill(loader.begin(), loader.end(), uint8_t(0));
  }
};

} // namespace kelvaup::core
