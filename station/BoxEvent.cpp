#include "station/BoxEvent.h"

#include <QDateTime>

namespace kelvaup::station {

BoxRecordLine RecordLineOf(const QJsonObject &event) {
  const auto text = [&](const char *name) { return event.value(QLatin1String(name)).toString(); };
  BoxRecordLine line;
  line.time = QDateTime::fromString(text("time"), Qt::ISODate);
  line.port = text("port");
  line.slot = text("slot");
  line.model = text("model");
  line.boxId = text("box_id");
  line.job = text("job");
  line.image = text("image");
  line.imageCrc32 = text("image_crc32");
  line.bytes = event.value(QStringLiteral("bytes")).toInteger();
  line.seconds = event.value(QStringLiteral("seconds")).toDouble();
  line.message = event.value(QStringLiteral("message")).toInt();
  line.text = text("text");
  line.result = text("result");
  line.bytesSent = event.value(QStringLiteral("bytes_sent")).toInteger();
  line.adapter = text("adapter");
  // The image as the job measured it (a flash's or a comparison's); the failure's kind as the
  // child named it, null on success.
  line.imageSha256 = text("sha256");
  line.failureKind = text("failure_kind");
  return line;
}

void AddPlace(QJsonObject &event, const platform::PortPlace &place) {
  event.insert(QStringLiteral("slot"), !place.socket.isEmpty() ? place.socket : place.adapter);
  event.insert(QStringLiteral("adapter"), platform::AdapterText(place));
}

} // namespace kelvaup::station
