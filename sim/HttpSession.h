#pragma once
// One image upload to the second stage, on TCP or on the serial line: the request head, the
// body checked against its length and X-Content-CRC (CRC-32/BZIP2), then the flash report as
// LF-terminated lines: "+++ " log lines, "*** " actions, "--- 009 progress: " positions,
// "*** 999 ..." when the image is in flash, or a "!!! " line when it is not.

#include "sim/EventLoop.h"
#include "sim/Faults.h"
#include "sim/SimOptions.h"
#include "sim/SimState.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class HttpSession {
public:
  using Writer = std::function<void(const QByteArray &)>;
  using Ender = std::function<void()>;

  // transport names the session in the state file ("tcp" or "serial"); end() is called once,
  // after the last byte of the answer was written.
  HttpSession(EventLoop &loop, const SimOptions &options, SimState &state, QString transport,
              Writer write, Ender end);
  ~HttpSession();
  HttpSession(const HttpSession &) = delete;
  HttpSession &operator=(const HttpSession &) = delete;

  void feed(const QByteArray &bytes);
  bool finished() const { return phase_ == Phase::Finished; }
  // The peer went away: an upload whose body is not complete is abandoned.
  void abandon();

private:
  enum class Phase { Head, Body, Report, Finished };

  void takeHead();
  void startUpload(const QList<QByteArray> &headers);
  void takeBody(const QByteArray &bytes);
  void bodyComplete();
  void reportNext();
  void reply(int status);
  void finish();
  void dropImage(); // the part file of an upload that did not reach flash
  void record(const QString &key, const QJsonValue &value);

  EventLoop &loop_;
  const SimOptions &options_;
  SimState &state_;
  QString transport_;
  Writer write_;
  Ender end_;

  Phase phase_ = Phase::Head;
  QByteArray head_;
  qint64 length_ = 0;
  qint64 received_ = 0;
  uint32_t headerCrc_ = 0;
  uint32_t crc_ = 0xFFFFFFFF;
  std::unique_ptr<QFile> image_;
  QStringList report_;
  qsizetype reportAt_ = 0;
  bool commitBeforeLine_ = false; // the image goes to flash right before the "*** 999" line
  EventLoop::TimerId timer_ = 0;
};
