#include "app/StationPort.h"

namespace kelvaup::app {

StationPort::StationPort(QString port)
    : port(std::move(port)), place(platform::PlaceOfPort(this->port)) {}

} // namespace kelvaup::app
