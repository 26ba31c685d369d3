/*
 * Plays the box for the job tests: SetUp installs Answer as the link's box, so each packet a job
 * sends ends up there. Answer records a new request, then takes its reply from replies, else from
 * answers, else from the defaults of a healthy loader. The bytes of the memory writes gather in
 * ram, and the CRC answers are computed from them. A test sets its overrides before it starts the
 * job and reads requests, ram and host afterwards; NextJob clears all of these between the cases
 * of one test.
 */
#include "tests/unit/jobs/JobTest.h"

#include "core/BoxConstants.h"
#include "core/LongTime.h"
#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "session/LoaderPreparation.h"
#include "tests/support/Crc32Oracle.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <random>

using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::session;

void JobTest::SetUp() {
  LinkTest::SetUp();
  UseTraceTimeFormat(); // time stamps of one known form, which Texts() cuts off
  Attached();
  tickMs = 1000; // an unanswered request of a long step costs few passes
  box = [this](const QByteArray &packet) { return Answer(packet); };
  UseModel("KV41");
}

void JobTest::UseModel(const char *model) {
  boxState.clearLoader();
  ASSERT_TRUE(GetLoader(QString::fromLatin1(model), host.network(), host, boxState));
  // Drops whatever the loader preparation logged, so that Texts() shows the lines of the job
  // alone.
  host.log.clear();
}

void JobTest::NextJob() {
  // The new host would lose this callback, so it is carried over.
  const auto pump = host.onDoEvents;
  host = RecordingHost{};
  host.onDoEvents = pump;
  NextCase();
  requests.clear();
  answers.clear();
  replies.clear();
  ram.clear();
  // No sequence byte can equal -1, so the first request of the next job is never taken for a
  // repeat.
  lastSequence = -1;
}

// The size seeds the generator and names the file, so a second call with the same size writes over
// the first file. Each offset needs two bytes inside the image.
QString JobTest::ImageFile(int64_t size, std::initializer_list<int64_t> magicAt) {
  QByteArray data(size, '\0');
  std::mt19937 rng(static_cast<unsigned>(size));
  for (char &b : data)
    b = static_cast<char>(rng() & 0xFE); // even bytes: never the magic 0x19 0x85 by chance
  for (const int64_t offset : magicAt) {
    const auto at = static_cast<qsizetype>(offset);
    data[at] = char(0x19);
    data[at + 1] = char(0x85);
  }
  const QString path = dir.filePath(QStringLiteral("image-%1.img").arg(size));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  return path;
}

QByteArray JobTest::Image(const QString &path) const {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<uint8_t> JobTest::Opcodes() const {
  std::vector<uint8_t> ops;
  for (const Request &r : requests)
    ops.push_back(r.opcode);
  return ops;
}

QStringList JobTest::Texts(int maxLevel) const {
  static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
  QStringList out;
  for (QString line : host.lines(maxLevel))
    out << line.remove(stamp);
  return out;
}

QByteArray JobTest::Answer(const QByteArray &packet) {
  const auto *p = reinterpret_cast<const uint8_t *>(packet.constData());
  const uint8_t opcode = p[4];
  const uint8_t sequence = p[5];
  if (opcode == OpAcknowledge)
    return {};
  // A request sent again keeps its sequence number. It is answered once more but not recorded, so
  // ram gets no block twice and the n-th count stays put.
  const bool repeat = sequence == lastSequence;
  lastSequence = sequence;
  if (!repeat) {
    Request r{opcode, 0, 0, 0, ctx.timeout_s};
    // The mode is a single byte, which moves the two numbers after it to offsets 7 and 11 instead
    // of 10 and 14.
    if (opcode == OpSetLockBits) {
      r.a = p[6];
      r.b = Get32(p + 7);
      r.c = Get32(p + 11);
    } else if (packet.size() >= 14) {
      r.a = Get32(p + 6);
      r.b = Get32(p + 10);
      r.c = packet.size() >= 18 ? Get32(p + 14) : 0;
    }
    if (opcode == OpWriteMemory)
      ram += packet.mid(14, static_cast<qsizetype>(r.b));
    requests.push_back(r);
  }
  if (const auto it = replies.find(opcode); it != replies.end())
    return it->second(sequence);
  const Request &r = requests.back();
  // The current request is already in the list, hence the minus one to count from 0.
  const int nth =
      static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                     [&](const Request &q) { return q.opcode == opcode; })) -
      1;
  std::optional<int32_t> result;
  switch (opcode) {
  case OpSendNop:
    result = static_cast<int32_t>(kAliveValue);
    break;
  case OpCalcCrc32: // computed independently of the program's CRC code, which the job uses
    result = static_cast<int32_t>(Crc32Register(ram));
    break;
  case OpEraseFlash:
    result = static_cast<int32_t>(r.b);
    break;
  case OpCopyToFlash:
    result = static_cast<int32_t>(r.c);
    break;
  case OpSetLockBits:
    result = 1;
    break;
  default:
    result = 0;
  }
  // An entry holding nullopt empties the result, and the job then gets no packet at all; without
  // an entry the default stands.
  if (const auto it = answers.find({opcode, nth}); it != answers.end())
    result = it->second;
  return result ? BoxAck(sequence, *result) : QByteArray();
}
