/*
 * Brings up a simulated box with its loader running, attaches to it, and lets a test step in
 * midway through a job. The stepping in hangs on the host's onDoEvents hook and on the packets
 * recorded in host->serialWrites, so Start has to come first. Long waits are cut short through the
 * link clock, which outlives a single test and is therefore put back in TearDown.
 */
#include "tests/integration/jobs/JobsSim.h"
#include "tests/support/FreshState.h"
#include "tests/support/TestFiles.h"

#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "session/LoaderPreparation.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <random>

using namespace kelvaup::link;
using namespace kelvaup::session;

namespace {

// Added to the real time; while it is zero, SkippingClock tells the true time.
LinkTime::duration skipped{};
LinkTime SkippingClock() {
  return std::chrono::steady_clock::now() + skipped;
}

} // namespace

void JobsSim::TearDown() {
  SetLinkClock(nullptr);
  skipped = {};
}

void JobsSim::Start(const char *model, const QStringList &options) {
  StartFresh();
  sim = std::make_unique<SimProcess>();
  ASSERT_TRUE(
      sim->start(QStringList{"--start", "loader", "--model", QString::fromLatin1(model)} + options))
      << sim->error();
  link = std::make_unique<SimLink>();
  host = &link->host;
  ctx = &link->ctx;
  ASSERT_TRUE(link->OpenSerial(sim->linkPath()));
  ASSERT_TRUE(link->Attach(QStringLiteral("127.0.0.1"), false)) << sim->log().toStdString();
  ASSERT_TRUE(GetLoader(QString::fromLatin1(model), host->network(), *host, box));
  // Attaching has already sent requests; clearing them makes Sent count from the job's first one.
  host->log.clear();
  host->serialWrites.clear();
}

void JobsSim::After(uint8_t opcode, int count, std::function<void()> then) {
  // The earlier hook is kept and run first, so several calls stack. It must not be empty, as
  // calling an empty std::function throws.
  const auto pump = host->onDoEvents;
  host->onDoEvents = [this, pump, opcode, count, then] {
    pump();
    if (Sent(opcode) >= count)
      then();
  };
}

void JobsSim::SkipWaitsAfter(uint8_t opcode, int count) {
  SetLinkClock(SkippingClock);
  // With a second added on each pass, a 60 s time-out ends after about 60 passes.
  After(opcode, count, [] { skipped += std::chrono::seconds(1); });
}

int JobsSim::Sent(uint8_t opcode) const {
  int n = 0;
  // The cast matters where char is signed: 0x85 would otherwise read as -123 and never match.
  for (const QByteArray &packet : host->serialWrites)
    n += packet.size() > 5 && static_cast<uint8_t>(packet[4]) == opcode;
  return n;
}

QByteArray JobsSim::Image(int size, std::initializer_list<int> magicAt) {
  // Seeded with the size, so equal sizes give equal bytes on each run. Each magicAt offset must be
  // at most size - 2.
  std::mt19937 rng(static_cast<unsigned>(size));
  QByteArray data(size, '\0');
  for (char &b : data)
    b = static_cast<char>(rng() & 0xFE); // even bytes: never 0x19 0x85
  for (const int offset : magicAt) {
    data[offset] = char(0x19);
    data[offset + 1] = char(0x85);
  }
  return data;
}

QString JobsSim::WriteFile(const QString &name, const QByteArray &data) {
  const QString path = dir.filePath(name);
  EXPECT_TRUE(WriteWholeFile(path, data));
  return path;
}

QByteArray JobsSim::ReadFile(const QString &path) const {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList JobsSim::LockedSectors() const {
  QStringList out;
  for (const auto &v :
       sim->state()[QStringLiteral("flash")].toObject()[QStringLiteral("locked_sectors")].toArray())
    out << v.toString();
  return out;
}
