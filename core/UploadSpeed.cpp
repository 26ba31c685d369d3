#include "core/UploadSpeed.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

namespace kelvaup::core {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

using namespace std::chrono;

QString UploadSpeedText(int64_t sent, int64_t total, int64_t seconds, Msg speedText) {
  const auto speed = static_cast<qulonglong>(sent / seconds / 1024);
  QString text = FormatText(Text(speedText), {speed});
  const double perSecond = static_cast<double>(sent) / static_cast<double>(seconds);
  const auto remaining = static_cast<int64_t>(static_cast<double>(total - sent) / perSecond);
  const int64_t minutes = remaining / 60;
  text += QStringLiteral("   ") +
          FormatText(Text(Msg::TimeLeft), {static_cast<qulonglong>(minutes),
                                           static_cast<qulonglong>(remaining - 60 * minutes)});
  return text;
}

UploadSpeed::UploadSpeed(Clock now, Msg speedText) : now_(std::move(now)), speedText_(speedText) {}

void UploadSpeed::start() {
  started_ = lastShown_ = now_();
}

std::optional<QString> UploadSpeed::update(int64_t sent, int64_t total) {
  const auto now = now_();
  if (duration_cast<seconds>(now - lastShown_).count() < 1)
    return std::nullopt;
  lastShown_ = now;
  const auto elapsed = duration_cast<seconds>(now - started_).count();
  if (elapsed < 1 || sent <= 0)
    return std::nullopt;
  return UploadSpeedText(sent, total, elapsed, speedText_);
}

} // namespace kelvaup::core
