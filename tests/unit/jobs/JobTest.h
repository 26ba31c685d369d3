#pragma once
// Fixture for job tests: the engine's scripted serial box (LinkTest) answering every request
// as a healthy flash loader would, with single answers overridden per request, and each
// request recorded with the reply time-out it was sent under.

#include "tests/unit/link/LinkTest.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>

class JobTest : public LinkTest {
protected:
  struct Request {
    uint8_t opcode;
    uint32_t a, b, c; // the request's fields in order (SetLockBits: mode, address, count)
    int timeout;      // timeout_s while the request waited
  };

  void SetUp() override;
  // Sets boxState.profile as the loader preparation does for this model.
  void UseModel(const char *model);
  // A file of `size` bytes in a temporary folder; `magicAt` sector offsets start with 19 85.
  QString ImageFile(int64_t size, std::initializer_list<int64_t> magicAt = {});
  QByteArray Image(const QString &path) const;
  // A fresh link, front end and box for the next case of a table; the model stays.
  void NextJob();
  std::vector<uint8_t> Opcodes() const;
  // Log lines at levels up to maxLevel with their time stamp cut off.
  QStringList Texts(int maxLevel = 0) const;

  // The n-th (from 0) request with this opcode gets this answer; nullopt: no answer at all.
  std::map<std::pair<uint8_t, int>, std::optional<int32_t>> answers;
  // Replaces the whole answer to requests with this opcode (data blocks, then the ack).
  std::map<uint8_t, std::function<QByteArray(uint8_t sequence)>> replies;
  std::vector<Request> requests;
  QByteArray ram; // what the WriteMemory requests carried, in order
  QTemporaryDir dir;

private:
  QByteArray Answer(const QByteArray &packet);
  int lastSequence = -1;
};
