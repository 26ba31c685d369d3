#pragma once
// Fixture for the jobs against kelvabox-sim: the simulator with its flash loader running,
// attached over its pseudo-terminal, the box's profile set as for the real model, and helpers to
// act at a chosen point of a job (after the PC sent the n-th request of a kind).

#include "tests/integration/link/SimLink.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestBox.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class JobsSim : public ::testing::Test {
protected:
  void TearDown() override;

  // Starts the simulator as `model` (KV41 or KV42) with extra options.
  void Start(const char *model, const QStringList &options = {});
  // From the pass after the PC sent `count` requests with this opcode on, every doEvents runs
  // `then` as well.
  void After(uint8_t opcode, int count, std::function<void()> then);
  // After that request the box is known to stay silent: time in the waits runs a second per
  // pass, so the job's long reply time-outs end at once.
  void SkipWaitsAfter(uint8_t opcode, int count);
  int Sent(uint8_t opcode) const;

  // Random bytes that never hold the JFFS2 magic by chance; magicAt offsets start with it.
  static QByteArray Image(int size, std::initializer_list<int> magicAt = {});
  QString WriteFile(const QString &name, const QByteArray &data);
  QByteArray ReadFile(const QString &path) const;
  QStringList LockedSectors() const;

  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<SimLink> link;
  RecordingHost *host = nullptr;
  kelvaup::link::kv_context *ctx = nullptr;
  kelvaup::core::BoxState box; // the box's profile and options, as a session keeps them
  QTemporaryDir dir;
};
