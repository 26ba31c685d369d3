#include "ModelProfile.h"

std::array<uint8_t, kLoaderBufferSize> LoaderBuffer{};
TModelProfile ModelProfile;

void ClearLoader() {
  LoaderBuffer.fill(0);
  ModelProfile = TModelProfile{};
}
