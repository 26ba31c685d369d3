// Reading typed IPv4 text into its parts, on which every address reader applies its own rule.
#include "Ipv4Text.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The parts present, each as 'text'=number or 'text'=? when it is not a number.
QString Shown(const Ipv4Text &ip) {
  // Quotes each text so that blanks and empty parts show up in a failed comparison.
  QStringList shown;
  for (int i = 0; i < ip.count; ++i) {
    const Ipv4TextPart &part = ip.parts[static_cast<size_t>(i)];
    shown << QStringLiteral("'%1'=%2").arg(part.text, part.number ? QString::number(*part.number)
                                                                  : QStringLiteral("?"));
  }
  return shown.join(QLatin1Char(' '));
}

} // namespace

// Three dots at most separate parts; whatever follows the third stays in the fourth, so
// "1.2.3.4.5" ends in '4.5', which is no number. Empty text still counts as one part. Numbers are
// decimal with an optional sign, blanks around them are ignored, and the range is that of a signed
// 32-bit integer. Whether 300 is acceptable is left to the caller.
TEST(Ipv4Text, PartsAsTyped) {
  const struct {
    const char *text, *parts;
  } cases[] = {
      {"192.168.1.20", "'192'=192 '168'=168 '1'=1 '20'=20"},
      {"", "''=?"},
      {"7", "'7'=7"},
      {"1.2", "'1'=1 '2'=2"},
      {"1.2.3.", "'1'=1 '2'=2 '3'=3 ''=?"},
      {"1..3.4", "'1'=1 ''=? '3'=3 '4'=4"},
      {"...", "''=? ''=? ''=? ''=?"},
      {"1.2.3.4.5", "'1'=1 '2'=2 '3'=3 '4.5'=?"},
      {"1.2.3.4.", "'1'=1 '2'=2 '3'=3 '4.'=?"},
      {"a.b.c.d", "'a'=? 'b'=? 'c'=? 'd'=?"},
      {"1.2.3.4x", "'1'=1 '2'=2 '3'=3 '4x'=?"},
      {"1.2.3.0x1F", "'1'=1 '2'=2 '3'=3 '0x1F'=?"},
      {"-1.+2.-0.3", "'-1'=-1 '+2'=2 '-0'=0 '3'=3"},
      {" 1.2 .\t3.4 ", "' 1'=1 '2 '=2 '\t3'=3 '4 '=4"},
      {"1 0.2.3.4", "'1 0'=? '2'=2 '3'=3 '4'=4"},
      {"300.256.65536.2147483647", "'300'=300 '256'=256 '65536'=65536 '2147483647'=2147483647"},
      {"2147483648.-2147483648.-2147483649.0", "'2147483648'=? '-2147483648'=-2147483648 "
                                               "'-2147483649'=? '0'=0"},
      {"010.08.0009.00", "'010'=10 '08'=8 '0009'=9 '00'=0"},
  };
  for (const auto &c : cases) {
    const Ipv4Text ip = ReadIpv4Text(QString::fromLatin1(c.text));
    EXPECT_EQ(Shown(ip), QString::fromLatin1(c.parts)) << c.text;
    // Parts past count must be blank: for "1.2" these are the ones from index 2 on.
    for (size_t i = static_cast<size_t>(ip.count); i < ip.parts.size(); ++i) {
      EXPECT_TRUE(ip.parts[i].text.isEmpty()) << c.text << " part " << i;
      EXPECT_FALSE(ip.parts[i].number) << c.text << " part " << i;
    }
  }
}
