#include "sim/BootRom.h"

#include "sim/Trace.h"

#include <algorithm>

namespace {

const QByteArray kKelva = QByteArrayLiteral("kelva");
// The length is given because the text holds zero bytes and would otherwise end at the first one.
// Three length bytes follow these five.
const QByteArray kHeaderStart = QByteArray("G4\0\0\0", 5);
constexpr qsizetype kHeaderBytes = 8;

} // namespace

BootRom::BootRom(EventLoop &loop, const SimOptions &options, SimState &state, PtyPort &serial,
                 LoaderReference reference, Finished finished, std::function<void()> powerCycle)
    : loop_(loop), options_(options), state_(state), serial_(serial),
      reference_(std::move(reference)), finished_(std::move(finished)),
      powerCycle_(std::move(powerCycle)) {}

void BootRom::start() {
  stop();
  ++powerOns_;
  phase_ = Phase::Banner;
  state_.set({"boot"}, QJsonObject{{"banners", 0},
                                   {"kelva", 0},
                                   {"upload_length", QJsonValue()},
                                   {"received", 0},
                                   {"skipped_bytes", 0}});
  state_.set({"loader"}, QJsonObject{{"complete", false}, {"started", false}});
  state_.save();
  sendBanner();
}

void BootRom::stop() {
  loop_.cancel(bannerTimer_);
  phase_ = Phase::Off;
  input_.clear();
  upload_.clear();
}

void BootRom::sendBanner() {
  if (phase_ != Phase::Banner)
    return;
  // Nobody reads an unopened line: do not pile up banners behind one still waiting.
  if (serial_.pending() == 0) {
    const ModelInfo &named =
        options_.firstBanner && powerOns_ == 1 ? *options_.firstBanner : *options_.model;
    const std::string_view banner = named.banner;
    QByteArray text(banner.data(), qsizetype(banner.size()));
    text.append(text.endsWith('\r') ? "\n" : "\r\n");
    serial_.write(text);
    state_.add({"boot", "banners"});
  }
  bannerTimer_ =
      loop_.after(static_cast<int64_t>(options_.bannerEvery * 1000), [this] { sendBanner(); });
}

void BootRom::answerKelva() {
  state_.add({"boot", "kelva"});
  serial_.write("ok\r\n");
  Trace("rom: kelva, answered ok");
}

void BootRom::onSerial(const QByteArray &bytes) {
  switch (phase_) {
  case Phase::Banner: {
    input_.append(bytes);
    const qsizetype at = input_.indexOf(kKelva);
    if (at < 0) {
      // Keeps the last 4 bytes, enough to recognise a "kelva" split over two reads, while the
      // buffer stays small.
      input_ = input_.right(kKelva.size() - 1);
      return;
    }
    loop_.cancel(bannerTimer_);
    answerKelva();
    input_.remove(0, at + kKelva.size());
    phase_ = Phase::Header;
    // The header may have come in the same read as "kelva", so what is left is looked at right
    // away.
    takeInput();
    return;
  }
  case Phase::Header:
    input_.append(bytes);
    takeInput();
    return;
  case Phase::Upload:
    input_.append(bytes);
    takeInput();
    return;
  case Phase::Off:
  case Phase::Done:
    return;
  }
}

void BootRom::takeInput() {
  while (phase_ == Phase::Header && !input_.isEmpty()) {
    if (input_.startsWith(kKelva)) { // the program saw a banner twice and greets again
      answerKelva();
      input_.remove(0, kKelva.size());
      continue;
    }
    if (kKelva.startsWith(input_) || kHeaderStart.startsWith(input_.left(kHeaderStart.size())))
      if (input_.size() < kHeaderBytes)
        return; // wait for the rest
    if (!input_.startsWith(kHeaderStart)) {
      input_.remove(0, 1);
      state_.add({"boot", "skipped_bytes"});
      continue;
    }
    const auto b = [this](int i) { return static_cast<uint8_t>(input_.at(i)); };
    uploadLength_ = qsizetype(b(5)) << 16 | qsizetype(b(6)) << 8 | b(7);
    input_.remove(0, kHeaderBytes);
    state_.set({"boot", "upload_length"}, uploadLength_);
    state_.add({"uploads"}); // over every power-on: which box of a bench got one
    state_.save();
    serial_.write("loading instr. file\r\n");
    Trace(QStringLiteral("rom: header announces %1 bytes").arg(uploadLength_));
    phase_ = Phase::Upload;
  }
  if (phase_ != Phase::Upload)
    return;
  const qsizetype take = std::min(uploadLength_ - upload_.size(), input_.size());
  upload_.append(input_.left(take));
  input_.clear(); // nothing follows the loader until it runs
  state_.set({"boot", "received"}, upload_.size());
  if (uploadsCut_ < options_.faults.restartDuringUpload && upload_.size() >= uploadLength_ / 2) {
    ++uploadsCut_;
    state_.countFault("restarted_uploads");
    Trace("rom: switched off and on half way through the loader upload");
    powerCycle_(); // starts this ROM again: nothing of this upload is left
    return;
  }
  if (upload_.size() < uploadLength_)
    return;
  phase_ = Phase::Done;
  const LoaderCheckResult result = CheckLoader(*options_.model, reference_, upload_);
  state_.set({"loader"}, result.toJson());
  for (const QString &error : result.errors)
    Trace("rom: " + error);
  finished_(result);
}
