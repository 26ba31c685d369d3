/*
 * Defines a loader buffer and a profile, cleared together.
 */
#include "ModelProfile.h"

std::array<uint8_t, kLoaderBufferSize> LoaderBuffer{};
BoxProfile ModelProfile;

void ClearLoader() {
  LoaderBuffer.fill(0);
  ModelProfile = BoxProfile{};
}
