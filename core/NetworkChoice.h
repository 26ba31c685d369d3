#pragma once
// What the user chose of the network for one connection: whether the box is reached over it,
// and the box's and the PC's addresses as they were given, read once (Ipv4Address.h).

#include "core/Ipv4Address.h"

namespace kelvaup::core {

struct NetworkChoice {
  bool use = false;
  GivenAddress box;
  GivenAddress pc;
};

} // namespace kelvaup::core
