#pragma once
// What the user chose of the network for one connection: whether the box is reached over it,
// and the box's and the PC's addresses as they were given.

#include <QString>

struct NetworkChoice {
  bool use = false;
  QString boxAddress;
  QString pcAddress;
};
