#include "sim/Simulator.h"

#include <QFile>
#include <QJsonObject>

#include <arpa/inet.h>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace {

QJsonObject faultSettings(const FaultSettings &f) {
  return QJsonObject{{"drop", f.drop},
                     {"lose_ack", f.loseAck},
                     {"duplicate", f.duplicate},
                     {"corrupt", f.corrupt},
                     {"noise", f.noise},
                     {"stale_ack", f.staleAck},
                     {"silent_after", qint64(f.silentAfter)},
                     {"crc_lie", f.crcLie},
                     {"crc_lie_flash", f.crcLieFlash},
                     {"crc_lie_longer", qint64(f.crcLieLonger)},
                     {"short_read", qint64(f.shortRead)},
                     {"refuse_attach", f.refuseAttach},
                     {"serial_only", f.serialOnly},
                     {"slow_ms", f.slowMs},
                     {"http_error_line", f.httpErrorLine},
                     {"http_status", f.httpStatus},
                     {"http_early_close", f.httpEarlyClose},
                     {"restart_during_upload", f.restartDuringUpload}};
}

// Reads the whole image into memory. A file that cannot be opened throws out of the Simulator
// constructor, so the simulator does not start.
std::vector<uint8_t> readFlashImage(const std::string &path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("--flash-image " + path + ": " + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QString MacText(const std::array<uint8_t, 6> &mac) {
  return QByteArray(reinterpret_cast<const char *>(mac.data()), qsizetype(mac.size()))
      .toHex(':')
      .toUpper();
}

} // namespace

Simulator::Simulator(const SimOptions &options, LoaderReference reference)
    : options_(options), state_(options_.stateDir), faults_(options_.seed),
      memory_(options_.model->flash),
      serial_(loop_, options_.link, options_.lineRate, options_.adapterLatencyMs),
      udp_(loop_, options_.ip, options_.udpPort), tcp_(loop_, options_.ip, options_.httpPort),
      loader_(loop_, options_, memory_, state_, faults_, *this),
      secondStage_(loop_, options_, state_, serial_),
      rom_(
          loop_, options_, state_, serial_, std::move(reference),
          [this](const LoaderCheckResult &result) { onLoaderChecked(result); },
          [this] { powerOn(); }) {
  if (!options_.flashImage.empty())
    memory_.loadFlash(readFlashImage(options_.flashImage));
  if (options_.model->loader == LoaderKind::Packet)
    state_.setFlash(&memory_.flash());

  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGINT);
  sigaddset(&handled, SIGUSR1);
  sigaddset(&handled, SIGUSR2);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  signalFd_ = ::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd_ < 0)
    throw std::system_error(errno, std::generic_category(), "signalfd");
  loop_.watch(
      signalFd_, [] { return short(POLLIN); }, [this](short) { onSignal(); });

  serial_.setReceiver([this](const QByteArray &bytes) { onSerial(bytes); });
  udp_.setReceiver([this](const QByteArray &datagram, const sockaddr_in &from) {
    if (stage_ == Stage::Loader)
      loader_.onDatagram(datagram, from);
    else
      state_.add({"transports", "udp_ignored_datagrams"});
  });
  tcp_.setAcceptor([this](std::unique_ptr<TcpConnection> connection) {
    secondStage_.onConnection(std::move(connection));
  });

  state_.set({"model"}, QString::fromLatin1(options_.model->option.data(),
                                            qsizetype(options_.model->option.size())));
  state_.set({"fault_settings"}, faultSettings(options_.faults));
  state_.set({"seed"}, qint64(options_.seed));
  if (options_.nextBox) {
    state_.setBox(box_);
    state_.set({"box"}, box_);
  }
  state_.set({"mac"}, MacText(options_.mac));
  off_ = options_.off;
  if (off_)
    setStage(Stage::Halted);
  else
    powerOn();
}

Simulator::~Simulator() {
  // Unwatched before it is closed, so the loop does not hold on to a descriptor number that may be
  // reused.
  loop_.unwatch(signalFd_);
  ::close(signalFd_);
}

std::string Simulator::readyLine() const {
  return "ready serial=" + serial_.slaveName() + " link=" + options_.link +
         " udp=" + std::to_string(udp_.localPort()) + " tcp=" + std::to_string(tcp_.localPort());
}

void Simulator::setStage(Stage stage) {
  stage_ = stage;
  // Indexed by the enum value, so the order must match Stage: SecondStage is 2 and gives
  // "second-stage". A new stage needs its name at the same position.
  static const char *const names[] = {"boot-rom", "flash-loader", "second-stage", "halted"};
  state_.set({"stage"}, names[static_cast<int>(stage)]);
}

// Serves both the first start and the power cycle on SIGUSR1, so "power_ons" is 1 after
// construction and 2 after the first cycle.
void Simulator::powerOn() {
  // All three are stopped whichever was running, which means stop() must also cope with a part
  // that was not started.
  rom_.stop();
  loader_.stop();
  secondStage_.stop();
  memory_.powerOn();
  state_.add({"power_ons"});
  switch (options_.start) {
  case StartMode::Rom:
    setStage(Stage::Rom);
    rom_.start();
    return;
  case StartMode::Loader:
    setStage(Stage::Loader);
    loader_.start();
    return;
  case StartMode::SecondStage:
  case StartMode::Http:
    setStage(Stage::SecondStage);
    // True starts the second stage at its prompt, false directly in its serial loop.
    secondStage_.start(options_.start == StartMode::SecondStage);
    return;
  }
}

void Simulator::onLoaderChecked(const LoaderCheckResult &result) {
  const LoaderKind kind = options_.model->loader;
  // A passed check is not enough: a model without a loader has nothing to jump to and halts as
  // well. A halted box drops serial input until the next power-on.
  const bool starts = result.passed && kind != LoaderKind::None;
  state_.set({"loader", "started"}, starts);
  if (!starts) {
    setStage(Stage::Halted);
    state_.save();
    return;
  }
  // The loader starts once the ROM has jumped to it.
  constexpr int64_t kStartDelayMs = 200;
  loop_.after(kStartDelayMs, [this, kind] {
    // The stage is looked at again when the timer fires; if it is no longer the ROM's, the jump is
    // dropped.
    if (stage_ != Stage::Rom)
      return;
    if (kind == LoaderKind::Packet) {
      setStage(Stage::Loader);
      loader_.start();
    } else {
      setStage(Stage::SecondStage);
      secondStage_.start(true);
    }
  });
  // Runs before the timer above fires, so this state.json says the loader was started while its
  // stage is still the one from before the jump.
  state_.save();
}

void Simulator::onSerial(const QByteArray &bytes) {
  switch (stage_) {
  case Stage::Rom:
    rom_.onSerial(bytes);
    return;
  case Stage::Loader:
    loader_.onSerial(bytes);
    return;
  case Stage::SecondStage:
    secondStage_.onSerial(bytes);
    return;
  case Stage::Halted:
    return;
  }
}

void Simulator::send(const Route &route, const QByteArray &packet) {
  if (!route.udp) {
    serial_.write(packet);
    return;
  }
  // The route's address is copied so that only the port of this answer changes. With the default
  // setting, a datagram from port 50000 is answered to port 19286; with 0 the answer goes to
  // 50000.
  sockaddr_in to = route.peer;
  if (options_.udpPeerPort != 0)
    to.sin_port = htons(static_cast<uint16_t>(options_.udpPeerPort));
  udp_.send(packet, to);
}

void Simulator::onSignal() {
  signalfd_siginfo info{};
  while (::read(signalFd_, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGUSR1) {
      if (options_.nextBox && !off_)
        nextBox();
      off_ = false;
      powerOn(); // switched off and on again
      continue;
    }
    if (info.ssi_signo == SIGUSR2) {
      // The serial cable is pulled; the network ports carry on.
      serial_.pullCable();
      state_.set({"cable_pulled"}, true);
      state_.save();
      continue;
    }
    state_.set({"exit"}, info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM");
    loop_.stop();
  }
}

void Simulator::nextBox() {
  state_.save(); // the last box's flash file is complete before the next one's starts
  ++box_;
  // The MAC counts up as a whole number, so the 256th box does not repeat the first one's.
  for (auto byte = options_.mac.rbegin(); byte != options_.mac.rend(); ++byte)
    if (++*byte != 0)
      break;
  memory_.freshFlash();
  state_.markFlashDirty();
  state_.setBox(box_);
  state_.set({"box"}, box_);
  state_.set({"mac"}, MacText(options_.mac));
}

void Simulator::run() {
  // Seconds become whole milliseconds, so 0.5 gives 500. Zero or a negative value sets no timer.
  if (options_.exitAfter > 0)
    loop_.after(static_cast<int64_t>(options_.exitAfter * 1000), [this] {
      state_.set({"exit"}, "exit-after");
      loop_.stop();
    });
  loop_.run();
  state_.save();
}
