#pragma once
// Every box model the program knows, in one table: the boot ROM's banner, the model code it
// names, the flash loader and how it is prepared, the second stage's prompt, and the family
// that decides the model's profile (flags and flash layout).

#include "core/ModelProfile.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <span>

namespace kelvaup::session {

enum class ModelFamily {
  None,     // no flash loader exists for the model
  Nor,      // packet model, NOR flash
  Kv42,     // packet model, NAND flash, second-stage restore
  Nand32M,  // HTTP model, 32 MiB NAND
  Nand64M,  // HTTP model, 64 MiB NAND, large images
  Nand256M, // HTTP model, 256 MiB NAND, large images
};

struct BoxModel {
  QByteArrayView banner;   // what the boot ROM prints, NUL and CR included
  const char *code;        // the model code shown and kept as BoxType
  const char *loaderImage; // supplied file of its flash loader; nullptr when it has none
  ModelFamily family;
  bool configBlock; // the loader carries the box address and the recovery flag
  bool encrypted;   // the loader goes up as header + AES ciphertext
  // What the second stage prints when it is ready for "T" (HTTP models).
  QByteArrayView secondStagePrompt;
  // The pause before the loader goes up after "loading instr. file".
  std::chrono::milliseconds uploadPause;
};

// In the order banners are tested against the console text: the first one found wins.
std::span<const BoxModel> BoxModels();
// The first model with this code; nullptr for an unknown code.
const BoxModel *FindBoxModel(const QString &code);
// A model code as a job names it: the code as the banner names it, or written without its blank
// ("ZORAL315"); the code as shown, none for a code no model has.
std::optional<QString> ModelCodeOf(const QString &given);
// Every model code once, in the table's order.
QStringList AllModelCodes();
// The rule of a job made for some models only (models, as ModelCodeOf gives them; empty: any):
// why a box of model may not run it ("the box is a KV42; this job is for KV41"), or none.
std::optional<QString> WrongModelProblem(const QString &model, const QStringList &models);
// The flags and flash layout of a family, with the prepared loader's size and check value.
core::BoxProfile ProfileOf(ModelFamily family, int32_t loaderSize, int32_t loaderCrc);

} // namespace kelvaup::session
