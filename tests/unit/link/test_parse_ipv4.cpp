// ParseIPv4, the reading of the window's addresses for the attach: low 8 bits of each part, -1
// when a part is missing (the octets before it stay written), an exception naming a part that
// is not a number.
#include "attach.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

TEST(ParseIPv4, FourPartsOrMissingOne) {
  using Octets = std::array<uint8_t, 4>;
  const struct {
    const char *text;
    int result;
    Octets out; // written over 9.9.9.9
  } cases[] = {
      {"192.168.1.20", 0, {192, 168, 1, 20}},
      {"10.0.0.300", 0, {10, 0, 0, 44}},
      {"-1.256.65535.2147483647", 0, {255, 0, 255, 255}},
      {"010.08.+1. 7", 0, {10, 8, 1, 7}},
      {"", -1, {9, 9, 9, 9}},
      {"1.2.3", -1, {1, 2, 9, 9}},
      {"1.2", -1, {1, 9, 9, 9}},
      {"1.x", -1, {1, 9, 9, 9}}, // the part without a dot after it counts as missing first
      {"1.2.3.", -1, {1, 2, 3, 9}},
  };
  for (const auto &c : cases) {
    Octets out{9, 9, 9, 9};
    EXPECT_EQ(ParseIPv4(QString::fromLatin1(c.text), out), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(ParseIPv4, PartThatIsNotANumberIsNamed) {
  const struct {
    const char *text, *part;
  } cases[] = {
      {"x.2.3.4", "x"},       {"1..3.4", ""},     {"1.2.3.4.5", "4.5"},
      {"1.2.3.0x1F", "0x1F"}, {"1.2.3.4x", "4x"}, {"1.2.3.2147483648", "2147483648"},
  };
  for (const auto &c : cases) {
    std::array<uint8_t, 4> out{};
    try {
      ParseIPv4(QString::fromLatin1(c.text), out);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + c.text +
                                           "' is not a valid IPv4 address ('" + c.part +
                                           "' is not a number)");
    }
  }
}
