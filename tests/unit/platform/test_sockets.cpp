// Address text as the socket wrappers read it: the strict form for the TCP client, the C
// library's looser one for the box link's remote host; host byte order either way.
#include "platform/Sockets.h"

#include <gtest/gtest.h>

using namespace kelvaup::platform;

TEST(Ipv4FromText, ReadsEachFormAsTheSystemDoes) {
  constexpr std::optional<uint32_t> none;
  const struct {
    const char *text;
    std::optional<uint32_t> strict, loose;
  } cases[] = {
      {"192.168.0.10", 0xC0A8000A, 0xC0A8000A},
      {"10.1", none, 0x0A000001},
      {"0x7f.1", none, 0x7F000001},
      {"010.0.0.1", none, 0x08000001}, // octal
      {"192.168.0.10 ", none, 0xC0A8000A},
      {"192.168.0.256", none, none},
      {"box.local", none, none},
      {"", none, none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Ipv4FromText(QString::fromLatin1(c.text), Ipv4Form::Strict), c.strict);
    EXPECT_EQ(Ipv4FromText(QString::fromLatin1(c.text), Ipv4Form::Loose), c.loose);
  }
}
