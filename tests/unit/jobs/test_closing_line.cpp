// The closing line of a job: numbers with their thousands, times in seconds or minutes, the
// checks the model really has, and a failure's step and reason.
#include "core/ClosingLine.h"

#include "i18n/mylocales.h"

#include <gtest/gtest.h>

using namespace kelvaup::core;

namespace {

JobFacts Facts(JobKind job, const char *model, int64_t bytes, int64_t ms) {
  JobFacts f;
  f.job = job;
  f.model = QString::fromLatin1(model);
  f.bytes = bytes;
  f.milliseconds = ms;
  return f;
}

JobFacts Succeeded(JobFacts f, QList<JobCheck> checks) {
  f.succeeded = true;
  f.checks = std::move(checks);
  return f;
}

JobFacts Failed(JobFacts f, JobStep step, FailureKind kind, BoxHolds holds, const char *reason) {
  f.step = step;
  f.failure = kind;
  f.holds = holds;
  f.reason = QString::fromLatin1(reason);
  return f;
}

} // namespace

TEST(ClosingLine, SaysWhatWasDoneCheckedAndWhereItFailed) {
  kelvaup::i18n::InitLocales();
  kelvaup::i18n::LanguageIndex = 0;
  JobFacts backup =
      Succeeded(Facts(JobKind::Backup, "KV41", 8126464, 719600), {JobCheck::BackupCrc});
  backup.file = QStringLiteral("backup.bin");
  // The image's 62 sectors compared; two written, or found different in five ranges.
  JobFacts changed = Succeeded(Facts(JobKind::Flash, "KV41", 8126464, 31000),
                               {JobCheck::RamCrc, JobCheck::FlashCrc});
  changed.file = QStringLiteral("/images/image.img");
  changed.sectorsCompared = 62;
  changed.sectorsWritten = 2;
  changed.bytesSent = 262144;
  JobFacts held = changed;
  held.sectorsWritten = 0;
  held.checks = {JobCheck::FlashCrc};
  JobFacts differs = Failed(Facts(JobKind::Verify, "KV41", 8126464, 900), JobStep::Compare,
                            FailureKind::CheckFailed, BoxHolds::NothingWritten, "");
  differs.file = changed.file;
  differs.sectorsCompared = 62;
  differs.sectorsDiffering = 7;
  for (const uint32_t first : {0x7F820000u, 0x7F860000u, 0x7F8A0000u, 0x7F8E0000u, 0x7FA00000u})
    differs.differing.append({first, first + 0x1FFFF});
  differs.differing.back().second += 0x40000; // three sectors
  JobFacts equal = held;
  equal.job = JobKind::Verify;
  struct Case {
    const char *name;
    JobFacts facts;
    const char *line;
  };
  const Case cases[] = {
      {"packet flash",
       Succeeded(Facts(JobKind::Flash, "KV41", 262144, 24400),
                 {JobCheck::RamCrc, JobCheck::FlashCrc}),
       "Flashed 262,144 bytes to KV41 in 24 s: copy in the box's memory verified (CRC-32), flash "
       "verified (CRC-32)"},
      {"model without the flash check",
       Succeeded(Facts(JobKind::SecondStage, "KV42", 999, 2440),
                 {JobCheck::RamCrc, JobCheck::FlashNotReadBack}),
       "Flashed 999 bytes to KV42 in 2.4 s: copy in the box's memory verified (CRC-32), flash not "
       "read back on this model"},
      {"HTTP upload",
       Succeeded(Facts(JobKind::HttpFlashSerial, "KV43", 33554432, 185000),
                 {JobCheck::BoxCheckedUpload}),
       "Flashed 33,554,432 bytes to KV43 in 3 min 5 s: the box checked the upload (CRC-32) and "
       "reported it in flash"},
      {"backup of twelve minutes", backup,
       "Backup of 8,126,464 bytes saved to backup.bin in 12 min, CRC-32 checked"},
      {"erase", Succeeded(Facts(JobKind::Erase, "KV11", 8126464, 60000), {}),
       "Erased 8,126,464 bytes of the flash of KV11 in 1 min"},
      {"ping", Succeeded(Facts(JobKind::Ping, "KV41", 0, 40), {JobCheck::BoxAnswered}),
       "KV41 answered the ping in 0.0 s"},
      {"failed check",
       Failed(Facts(JobKind::Flash, "KV41", 1000, 9960), JobStep::RamCheck,
              FailureKind::CheckFailed, BoxHolds::NothingWritten,
              "ERROR, memCRC32 from box not equal local CRC32!!"),
       "Failed on KV41 after 10 s, at the step \"calculating CRC32 on STB...\": ERROR, memCRC32 "
       "from box not equal local CRC32!!"},
      {"stopped by the user while the flash was half written",
       Failed(Facts(JobKind::Flash, "KV41", 1000, 5000), JobStep::Copy, FailureKind::UserStopped,
              BoxHolds::PartlyWritten, "Aborted by User, Exiting"),
       "Stopped on KV41 after 5.0 s, at the step \"box is flashing from its memory...\": partly "
       "written: flash again before switching it off"},
      {"only the sectors that differ", changed,
       "Flashed 2 of 62 sectors (262,144 bytes sent) to KV41 in 31 s: copy in the box's memory "
       "verified (CRC-32), flash verified (CRC-32)"},
      {"the box holds the image already", held,
       "KV41 already holds image.img (8,126,464 bytes, flash CRC-32 checked): nothing written"},
      {"compared and equal", equal, "KV41 holds image.img (8,126,464 bytes, flash CRC-32 checked)"},
      {"compared and different: three ranges named, the rest counted", differs,
       "KV41 differs from image.img in 7 of 62 sectors (0x7F820000-0x7F83FFFF, "
       "0x7F860000-0x7F87FFFF, 0x7F8A0000-0x7F8BFFFF, 2 more)"},
      {"question answered No",
       Failed(Facts(JobKind::Erase, "KV41", 0, 300), JobStep::None, FailureKind::Cancelled,
              BoxHolds::NothingWritten, ""),
       "Stopped: nothing written yet"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ClosingLine(c.facts), QString::fromLatin1(c.line)) << c.name;
}

TEST(ClosingLine, NumbersAndTimesAtTheirBoundaries) {
  struct Number {
    int64_t value;
    const char *text;
  };
  for (const Number &n : {Number{0, "0"},
                          {999, "999"},
                          {1000, "1,000"},
                          {100000, "100,000"},
                          {1234567890123, "1,234,567,890,123"}})
    EXPECT_EQ(GroupedNumber(n.value), QString::fromLatin1(n.text)) << n.value;
  struct Time {
    int64_t ms;
    const char *text;
  };
  for (const Time &t : {Time{0, "0.0 s"},
                        {9949, "9.9 s"},
                        {9950, "10 s"},
                        {59499, "59 s"},
                        {59500, "1 min"},
                        {61000, "1 min 1 s"},
                        {599499, "9 min 59 s"},
                        {599500, "10 min"},
                        {629499, "10 min"},
                        {629500, "11 min"}})
    EXPECT_EQ(DurationText(t.ms), QString::fromLatin1(t.text)) << t.ms;
}

// The closing line's numbers are in the language's format, not in English.
TEST(ClosingLine, NumbersInTheLanguagesFormat) {
  kelvaup::i18n::InitLocales();
  const JobFacts erased = Succeeded(Facts(JobKind::Erase, "KV41", 8126464, 2440), {});
  const struct {
    uint8_t language;
    const char *line;
  } cases[] = {
      {0, "Erased 8,126,464 bytes of the flash of KV41 in 2.4 s"},
      {1, "8.126.464 Bytes des Flash von KV41 gelöscht, Dauer 2,4 s"},
      {3, "8.126.464 bayt, KV41 flash'ından 2,4 s içinde silindi"},
      {4, "Borrados 8.126.464 bytes de la flash de KV41 en 2,4 s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    kelvaup::i18n::LanguageIndex = c.language;
    EXPECT_EQ(ClosingLine(erased).toStdString(), c.line);
  }
  kelvaup::i18n::LanguageIndex = 0;
}
