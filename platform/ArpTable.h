#pragma once
// The system's ARP table under MacForAddress, which looks the address up in it. Each system has
// its form beside NetworkAddressing.cpp (NetworkAddressing_linux.cpp, NetworkAddressing_win.cpp).

#include <QString>

#include <optional>

namespace kelvaup::platform {

// The table as text in the layout MacFromArpTable reads, that of Linux's /proc/net/arp: a header
// line, then one line per entry with the address first and the MAC with colons fourth. None
// when the table cannot be read.
std::optional<QString> ReadArpTable();

} // namespace kelvaup::platform
