#pragma once
// The one place that decides which jobs a box offers and which upload "flash" means for it.
// The window's buttons and kelvaup-cli's commands both read it.

#include "core/ModelProfile.h"

namespace kelvaup::link {
struct kv_context;
} // namespace kelvaup::link

namespace kelvaup::session {

enum class BoxJob {
  Ping,
  Flash,
  Erase,
  Backup,
  SecondStage,
  Verify, // the flash compared with an image (the models that check their flash's CRC-32)
};

// Whether the model offers the job at all (the window shows its button).
bool Offers(const core::BoxProfile &profile, BoxJob job);

enum class FlashRoute {
  Packet,       // the packet flash over the box link
  TcpUpload,    // HTTP upload over TCP: the box answered on the network in HTTP mode
  SerialUpload, // HTTP upload over the serial line
};
FlashRoute RouteOfFlash(const core::BoxProfile &profile, const link::kv_context &link);

} // namespace kelvaup::session
