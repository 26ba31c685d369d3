#include "session/JobChoice.h"

#include "link/context.h"

namespace kelvaup::session {

using core::BoxProfile;

bool Offers(const BoxProfile &profile, BoxJob job) {
  switch (job) {
  case BoxJob::Ping:
    return profile.ShowPing != 0;
  case BoxJob::Flash:
    return true;
  case BoxJob::Erase:
    return profile.UseErase != 0;
  case BoxJob::Backup:
    return profile.ShowBackup != 0;
  case BoxJob::SecondStage:
    return profile.Has2ndStage != 0 && profile.Show2ndStage != 0;
  case BoxJob::Verify:
    return profile.VerifyFlashCrc != 0 && profile.HttpMode == 0;
  }
  return false;
}

FlashRoute RouteOfFlash(const BoxProfile &profile, const link::kv_context &link) {
  if (!profile.HttpMode)
    return FlashRoute::Packet;
  // udp_mode is set by an answered echo on entering HTTP mode, so ask again for each flash.
  return link.udp_mode ? FlashRoute::TcpUpload : FlashRoute::SerialUpload;
}

} // namespace kelvaup::session
