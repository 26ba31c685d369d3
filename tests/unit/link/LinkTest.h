#pragma once
// Fixture for engine tests: a fresh link context, a recording front end, a hand-driven clock,
// and a scripted box on the serial line that answers each packet the PC writes.

#include "core/BoxState.h"
#include "link/kvtest.h"
#include "tests/support/RecordingHost.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Box-side packets, framed here independently of the engine's builders.
QByteArray BoxPacket(uint8_t opcode, uint8_t sequence, const QByteArray &payload = {});
QByteArray Be32(uint32_t value);
QByteArray BoxAck(uint8_t sequence, int32_t result);
QByteArray BoxDataBlock(uint8_t sequence, uint32_t address, const QByteArray &data);
QByteArray BoxProgress(uint8_t sequence, int32_t position);
std::span<const uint8_t> Bytes(const QByteArray &bytes);

class LinkTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The link as after a successful serial attach: requests from 1, the box's requests from 1.
  void Attached();
  // A fresh attached link and empty recordings, for the next case of a table.
  void NextCase();
  // Hands bytes to the engine as the serial port's receive handler does.
  void Feed(const QByteArray &bytes);
  void Advance(int ms);
  // Packets the PC wrote to the serial line.
  const std::vector<QByteArray> &Sent() const { return host.serialWrites; }
  // Acknowledgements the PC sent, as (sequence, result).
  std::vector<std::pair<int, int32_t>> AcksSent() const;

  std::unique_ptr<kelvaup::link::kv_context> link = std::make_unique<kelvaup::link::kv_context>();
  kelvaup::link::kv_context &ctx = *link;
  RecordingHost host;
  kelvaup::core::BoxState boxState; // the box's profile and options, as a session keeps them
  // Answers one packet the PC sent; the answer reaches the engine on the next doEvents.
  std::function<QByteArray(const QByteArray &request)> box;
  // Runs on every doEvents after the box's answers were delivered.
  std::function<void()> everyPass;
  int tickMs = 100; // the clock moves this far on every doEvents

private:
  void Pass();
  size_t answered = 0;
  QByteArray toPc;
};
