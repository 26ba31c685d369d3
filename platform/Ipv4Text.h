#pragma once
// An IPv4 address as typed into a text field, read into its parts. The readers of such text
// differ in what a missing part, a part that is not a number and a part above 255 mean, so this
// only reads; each caller applies its own rule to the parts.

#include <QString>

#include <array>
#include <optional>

struct Ipv4TextPart {
  QString text;
  // The part as a decimal number as QString::toInt reads it (blanks around it, a sign and
  // leading zeros allowed, any value an int holds); none when it is not one.
  std::optional<int> number;
};

struct Ipv4Text {
  int count = 0;                     // parts present: one more than the dots, at most four
  std::array<Ipv4TextPart, 4> parts; // those past count are empty and not numbers
};

// Cuts text at its first three dots. The fourth part keeps any further dots, so "1.2.3.4.5"
// reads as "1", "2", "3" and "4.5", which is not a number; "" is one empty part.
Ipv4Text ReadIpv4Text(const QString &text);
