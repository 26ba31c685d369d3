#include "platform/PortPlace.h"

#include <QDir>
#include <QFileInfo>

namespace kelvaup::platform {

namespace {

// The name in folder whose link leads to the same device as port; empty for none.
QString LinkTo(const QString &port, const QString &folder) {
  const QString device = QFileInfo(port).canonicalFilePath();
  if (device.isEmpty())
    return {};
  const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files, QDir::Name);
  for (const QFileInfo &link : links)
    if (link.canonicalFilePath() == device)
      return link.absoluteFilePath();
  return {};
}

} // namespace

PortPlace LinkedPlaceOfPort(const QString &port, const QString &serialFolder) {
  PortPlace place;
  place.socket = LinkTo(port, serialFolder + QStringLiteral("/by-path"));
  place.adapter = LinkTo(port, serialFolder + QStringLiteral("/by-id"));
  return place;
}

} // namespace kelvaup::platform
