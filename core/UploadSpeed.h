#pragma once
// The speed panel of an upload (or of a download): speed and remaining time, rewritten at most
// once a second.

#include "i18n/Messages.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelvaup::core {

// The panel's text after `sent` of `total` bytes, `seconds` (at least 1) whole seconds after
// the upload started; `speedText` words the speed (a download has its own).
QString UploadSpeedText(int64_t sent, int64_t total, int64_t seconds,
                        i18n::Msg speedText = i18n::Msg::UploadSpeed);

class UploadSpeed {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit UploadSpeed(Clock now = std::chrono::steady_clock::now,
                       i18n::Msg speedText = i18n::Msg::UploadSpeed);

  void start();
  // Called after every block: the new panel text once a whole second has passed since the
  // last one, nothing before the first whole second of the upload.
  std::optional<QString> update(int64_t sent, int64_t total);

private:
  Clock now_;
  i18n::Msg speedText_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastShown_;
};

} // namespace kelvaup::core
