#include "platform/Terminal.h"

#include <cstdio>

namespace kelvaup::platform {

void WriteBytes(Stream stream, const QByteArray &bytes) {
  FILE *file = stream == Stream::Out ? stdout : stderr;
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
  std::fflush(file);
}

} // namespace kelvaup::platform
