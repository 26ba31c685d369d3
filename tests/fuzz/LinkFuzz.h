#pragma once
// The box link while a ReadFlash runs, for the fuzz targets of both transports: a recording
// front end whose every pump hands the engine what the box says next, and a link clock that
// moves on by a step per pump, so that waits and the ageing of partial packets run without
// sleeping.

#include "link/commands.h"
#include "link/context.h"
#include "tests/support/RecordingHost.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <memory>

class ReadFlashRun {
public:
  static constexpr uint32_t kStart = 0x00010000;
  static constexpr uint32_t kLength = 3 * 1024;

  // The link as after an attach on device (serial or UDP) with the box at boxIp. Over UDP the
  // serial line is still framed, as the port stays open.
  ReadFlashRun(int device, std::array<uint8_t, 4> boxIp, int stepMs);
  ~ReadFlashRun();

  // Runs the ReadFlash; every pump of its waits calls say, which gives the engine the box's
  // next bytes and returns false when the box has nothing more to say (the user then
  // disconnects, which ends the command).
  kelvaup::link::CommandResult run(const std::function<bool()> &say);
  // What must hold whatever the box sent.
  void checkInvariants() const;

  std::unique_ptr<kelvaup::link::kv_context> link = std::make_unique<kelvaup::link::kv_context>();
  kelvaup::link::kv_context &ctx = *link;
  RecordingHost host;

private:
  std::array<uint8_t, 4> boxIp;
  int stepMs;
  bool overUdp;
};

// Whether bytes are one complete packet: magic, the length field equal to the size, checksum.
bool IsWholePacket(QByteArrayView bytes);
