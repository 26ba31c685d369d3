#include "app/SpeedPanel.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

namespace kelvaup::app {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

using namespace std::chrono;

SpeedPanel::SpeedPanel(Clock now) : now_(std::move(now)) {}

void SpeedPanel::startPhase(bool waitingForPowerOn) {
  run_.reset();
  figures_.clear();
  waitStarted_.reset();
  if (!waitingForPowerOn)
    return;
  waitStarted_ = now_();
  tick();
}

void SpeedPanel::tick() {
  if (!waitStarted_)
    return;
  const auto waited = duration_cast<seconds>(now_() - *waitStarted_).count();
  figures_ =
      FormatText(Text(Msg::WaitingForPowerOn), {qulonglong(waited / 60), qulonglong(waited % 60)});
}

void SpeedPanel::setRange(int max) {
  max_ = max;
  if (run_) {
    run_.reset();
    figures_.clear();
  }
}

bool SpeedPanel::progress(Transfer transfer, int position) {
  if (transfer == Transfer::None)
    return false;
  const QString before = figures_;
  if (!run_ || run_->transfer != transfer || position < run_->base) {
    const Msg speedText = transfer == Transfer::Upload ? Msg::UploadSpeed : Msg::DownloadSpeed;
    run_.emplace(Run{transfer, position, core::UploadSpeed(now_, speedText)});
    run_->speed.start();
    figures_.clear();
  } else if (position >= max_) {
    figures_.clear(); // nothing left to wait for
  } else if (const auto text = run_->speed.update(position - run_->base, max_ - run_->base)) {
    figures_ = *text;
  }
  return figures_ != before;
}

void SpeedPanel::setEngineText(const QString &text) {
  engineText_ = text;
  if (text.isEmpty()) {
    run_.reset();
    figures_.clear();
  }
}

QString SpeedPanel::text() const {
  if (engineText_.isEmpty() || figures_.isEmpty())
    return engineText_ + figures_;
  // The figures first: the engine's count behind them is the one the bar shows too, so it is
  // the part a narrow panel may cut.
  return figures_ + QStringLiteral("   ") + engineText_;
}

} // namespace kelvaup::app
