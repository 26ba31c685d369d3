#include "app/StationPort.h"

namespace kelvaup::app {

StationPort::StationPort(QString port, platform::PortPlace place)
    : port(std::move(port)), place(std::move(place)) {}

} // namespace kelvaup::app
