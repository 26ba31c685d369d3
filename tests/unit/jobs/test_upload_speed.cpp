// The speed panel of an upload: its text, and when it is rewritten.
#include "core/UploadSpeed.h"

#include "i18n/mylocales.h"

#include <gtest/gtest.h>

using namespace kelvaup::i18n;
using namespace kelvaup::core;

using namespace std::chrono;

// The remaining time is the unsent bytes divided by the average speed. In the first case 409600
// bytes in 10 s make 40960 per second, and the other 819200 take 20 s. In the second, 8125440 /
// 1024 = 7935 s, or 132 min 15 s.
TEST(UploadSpeed, TextShowsSpeedAndRemainingTime) {
  InitLocales();
  // The language is global state, and the expected texts are those of index 0.
  LanguageIndex = 0;
  struct Case {
    int64_t sent, total, seconds;
    const char *text;
  };
  const Case cases[] = {
      {409600, 1228800, 10, "uploading (40 kb/s)   approx. 00 minutes and 20 seconds left"},
      {1024, 8126464, 1, "uploading (1 kb/s)   approx. 132 minutes and 15 seconds left"},
      {5000, 5000, 3, "uploading (1 kb/s)   approx. 00 minutes and 00 seconds left"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(UploadSpeedText(c.sent, c.total, c.seconds), QString::fromLatin1(c.text)) << c.sent;
}

TEST(UploadSpeed, ShownAtMostOncePerWholeSecondAndNotInTheFirst) {
  InitLocales();
  steady_clock::time_point now{};
  UploadSpeed speed([&] { return now; });
  speed.start();
  now += milliseconds(999);
  EXPECT_FALSE(speed.update(1024, 4096)) << "nothing before the first whole second";
  // Exactly 1000 ms is enough for the first display.
  now += milliseconds(1);
  EXPECT_TRUE(speed.update(2048, 4096));
  now += milliseconds(900);
  EXPECT_FALSE(speed.update(3072, 4096)) << "less than a second since the last display";
  now += milliseconds(100);
  // Two seconds after the start, 3072 / 2 = 1536 bytes per second is cut down to 1 kb/s.
  const auto text = speed.update(3072, 1000000);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->startsWith(QStringLiteral("uploading (1 kb/s)"))) << text->toStdString();
}
