#pragma once
// What the boot ROM verifies of an uploaded loader before it starts it.

#include "sim/SimModels.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// The reference the upload is compared with: the supplied files.
struct LoaderReference {
  QByteArray image; // empty: the model has no loader
  QByteArray header;
  QByteArray key;
  QByteArray iv;
};

struct ConfigBlock {
  bool layoutOk = false; // tags and lengths in place
  bool checkByteOk = false;
  QString boxIp;
  bool recoverBadSectors = false;
  QByteArray bytes;
};

struct LoaderCheckResult {
  bool checkValue = false;    // the 4 trailing bytes are the CRC register of the loader
  bool length = false;        // the announced length is what this model's loader needs
  std::optional<bool> header; // encrypted models: the loader header is in front
  bool image = false;         // loader bytes (decrypted) equal the supplied image, config excepted
  std::optional<ConfigBlock> config;
  bool passed = false;
  QStringList errors;

  QJsonObject toJson() const;
};

// The config block marker the program overwrites.
inline constexpr char kConfigMarker[] = "<-- hardcoded DCA goes here";
constexpr int kConfigBlockBytes = 16;

// upload: every byte after the 8-byte upload header (loader and 4 check bytes).
LoaderCheckResult CheckLoader(const ModelInfo &model, const LoaderReference &reference,
                              const QByteArray &upload);
