#include "sim/SimOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

namespace {

// The framer of the program refuses packets of 0x2000 bytes and more; a WriteMemory packet adds
// 15 bytes to its data.
constexpr uint32_t kMaxReadBlock = 0x2000 - 1 - 15;

// Puts the option's name before the message. Being noreturn, it lets the converters use it as a
// plain statement and carry on below it with a value known to be good.
[[noreturn]] void fail(const std::string &option, const std::string &text) {
  throw OptionError(option + ": " + text);
}

// Accepts a decimal number from low to high, both included. Callers choose limits that fit the
// field they store into, so their narrowing casts lose nothing: a port is held to 65535 before it
// becomes a uint16_t.
int64_t toInteger(const std::string &option, const std::string &value, int64_t low, int64_t high) {
  int64_t result = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
  // from_chars stops at the first character it can't use, so the end must be checked as well as
  // the error: "80x" parses as 80 but leaves the x, and "0x10" parses as 0. Empty text and numbers
  // too large for int64_t come back as errors.
  if (error != std::errc() || end != value.data() + value.size() || result < low || result > high)
    fail(option, "expected a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", got '" + value + "'");
  return result;
}

// The fractional counterpart of toInteger(), again with both limits included. Exponents are
// accepted, so "1e3" is 1000.
double toNumber(const std::string &option, const std::string &value, double low, double high) {
  size_t used = 0;
  double result = 0;
  try {
    // stod throws when there is no number to read or it is out of a double's range. Either way
    // used ends as 0, and the check below reports it as an OptionError like other bad input.
    result = std::stod(value, &used);
  } catch (const std::exception &) {
    used = 0;
  }
  // The isfinite test is needed for "nan", which stod accepts and which would pass both range
  // comparisons, since comparing with NaN is false.
  if (used == 0 || used != value.size() || !std::isfinite(result) || result < low || result > high)
    fail(option, "expected a number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", got '" + value + "'");
  return result;
}

// Reads six two-digit bytes with a colon or a hyphen between them; the two separators may be
// mixed, and the digits may be in either case.
std::array<uint8_t, 6> toMac(const std::string &option, const std::string &value) {
  std::array<uint8_t, 6> mac{};
  // Six pairs of digits and five separators make 17 characters. Checking this first keeps the
  // fixed offsets in the loop inside the string.
  if (value.size() != 17)
    fail(option, "expected six hexadecimal bytes like 02:4B:56:00:00:01");
  for (size_t i = 0; i < 6; ++i) {
    // Each byte takes three characters with its separator, so byte 5 starts at offset 15 and ends
    // with the string.
    const char *begin = value.data() + i * 3;
    unsigned byte = 0;
    const auto [end, error] = std::from_chars(begin, begin + 2, byte, 16);
    // Both characters must be digits: for "2:" the parse stops after one and the value is refused.
    // The last byte has no separator, so i < 5 must be tested before looking for one at offset 17.
    if (error != std::errc() || end != begin + 2 ||
        (i < 5 && value[i * 3 + 2] != ':' && value[i * 3 + 2] != '-'))
      fail(option, "expected six hexadecimal bytes like 02:4B:56:00:00:01");
    mac[i] = static_cast<uint8_t>(byte);
  }
  return mac;
}

const ModelInfo *toModel(const std::string &option, const std::string &value) {
  const ModelInfo *model = FindModel(value);
  if (!model)
    fail(option, "unknown model '" + value + "'; known: " + ModelList());
  return model;
}

// Matches the whole word, case included. Whether the chosen model has that stage is left to
// checkStart(), because the model may still change.
StartMode toStart(const std::string &option, const std::string &value) {
  static const std::map<std::string, StartMode> modes = {{"rom", StartMode::Rom},
                                                         {"loader", StartMode::Loader},
                                                         {"second-stage", StartMode::SecondStage},
                                                         {"http", StartMode::Http}};
  const auto found = modes.find(value);
  if (found == modes.end())
    fail(option, "expected rom, loader, second-stage or http");
  return found->second;
}

using Setter = std::function<void(SimOptions &, const std::string &option, const std::string &)>;

// One table entry. The parser reads takesValue to decide whether to use up an argument; for an
// option without a value, the setter is called with an empty one.
struct OptionSpec {
  bool takesValue;
  Setter set;
};

// Shared by the fault options that take a probability: 0 and 1 are both allowed, 1.5 is refused.
double rate(const std::string &option, const std::string &value) {
  return toNumber(option, value, 0, 1);
}

const std::map<std::string, OptionSpec> &optionTable() {
  static const std::map<std::string, OptionSpec> table = {
      {"--help", {false, [](SimOptions &o, auto &, auto &) { o.help = true; }}},
      {"--model", {true, [](SimOptions &o, auto &opt, auto &v) { o.model = toModel(opt, v); }}},
      {"--link", {true, [](SimOptions &o, auto &, auto &v) { o.link = v; }}},
      {"--ip",
       {true,
        [](SimOptions &o, auto &opt, auto &v) {
          in_addr address{};
          if (inet_pton(AF_INET, v.c_str(), &address) != 1)
            fail(opt, "expected a dotted IPv4 address");
          o.ip = v;
        }}},
      {"--udp-port",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.udpPort = static_cast<uint16_t>(toInteger(opt, v, 0, 65535)); }}},
      {"--udp-peer-port",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.udpPeerPort = static_cast<int>(toInteger(opt, v, 0, 65535)); }}},
      {"--http-port",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.httpPort = static_cast<uint16_t>(toInteger(opt, v, 0, 65535)); }}},
      {"--state-dir", {true, [](SimOptions &o, auto &, auto &v) { o.stateDir = v; }}},
      {"--seed",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.seed = static_cast<uint32_t>(toInteger(opt, v, 0, UINT32_MAX)); }}},
      {"--exit-after",
       {true, [](SimOptions &o, auto &opt, auto &v) { o.exitAfter = toNumber(opt, v, 0, 1e7); }}},
      {"--banner-every",
       {true,
        [](SimOptions &o, auto &opt, auto &v) { o.bannerEvery = toNumber(opt, v, 0.01, 3600); }}},
      {"--read-block",
       {true,
        [](SimOptions &o, auto &opt, auto &v) {
          o.readBlock = static_cast<uint32_t>(toInteger(opt, v, 1, kMaxReadBlock));
        }}},
      {"--line-rate", {false, [](SimOptions &o, auto &, auto &) { o.lineRate = true; }}},
      {"--adapter-latency",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.adapterLatencyMs = static_cast<int>(toInteger(opt, v, 0, 255)); }}},
      {"--no-ca", {false, [](SimOptions &o, auto &, auto &) { o.noCa = true; }}},
      {"--start", {true, [](SimOptions &o, auto &opt, auto &v) { o.start = toStart(opt, v); }}},
      {"--mac", {true, [](SimOptions &o, auto &opt, auto &v) { o.mac = toMac(opt, v); }}},
      {"--flash-image", {true, [](SimOptions &o, auto &, auto &v) { o.flashImage = v; }}},
      {"--next-box", {false, [](SimOptions &o, auto &, auto &) { o.nextBox = true; }}},
      {"--off", {false, [](SimOptions &o, auto &, auto &) { o.off = true; }}},
      {"--first-banner",
       {true, [](SimOptions &o, auto &opt, auto &v) { o.firstBanner = toModel(opt, v); }}},
      {"--trace", {false, [](SimOptions &o, auto &, auto &) { o.trace = true; }}},
      {"--drop", {true, [](SimOptions &o, auto &opt, auto &v) { o.faults.drop = rate(opt, v); }}},
      {"--lose-ack",
       {true, [](SimOptions &o, auto &opt, auto &v) { o.faults.loseAck = rate(opt, v); }}},
      {"--duplicate",
       {true, [](SimOptions &o, auto &opt, auto &v) { o.faults.duplicate = rate(opt, v); }}},
      {"--corrupt",
       {true, [](SimOptions &o, auto &opt, auto &v) { o.faults.corrupt = rate(opt, v); }}},
      {"--noise", {true, [](SimOptions &o, auto &opt, auto &v) { o.faults.noise = rate(opt, v); }}},
      {"--stale-ack",
       {true, [](SimOptions &o, auto &opt, auto &v) { o.faults.staleAck = rate(opt, v); }}},
      {"--silent-after",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.faults.silentAfter = toInteger(opt, v, 0, INT64_MAX); }}},
      {"--crc-lie", {false, [](SimOptions &o, auto &, auto &) { o.faults.crcLie = true; }}},
      {"--crc-lie-flash",
       {false, [](SimOptions &o, auto &, auto &) { o.faults.crcLieFlash = true; }}},
      {"--crc-lie-longer",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.faults.crcLieLonger = toInteger(opt, v, 0, UINT32_MAX); }}},
      {"--short-read",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.faults.shortRead = toInteger(opt, v, 0, UINT32_MAX); }}},
      {"--refuse-attach",
       {false, [](SimOptions &o, auto &, auto &) { o.faults.refuseAttach = true; }}},
      {"--serial-only", {false, [](SimOptions &o, auto &, auto &) { o.faults.serialOnly = true; }}},
      {"--slow-ms",
       {true, [](SimOptions &o, auto &opt,
                 auto &v) { o.faults.slowMs = static_cast<int>(toInteger(opt, v, 0, 600000)); }}},
      {"--http-error-line",
       {false, [](SimOptions &o, auto &, auto &) { o.faults.httpErrorLine = true; }}},
      {"--http-status",
       {true,
        [](SimOptions &o, auto &opt,
           auto &v) { o.faults.httpStatus = static_cast<int>(toInteger(opt, v, 100, 599)); }}},
      {"--http-early-close",
       {false, [](SimOptions &o, auto &, auto &) { o.faults.httpEarlyClose = true; }}},
      {"--restart-during-upload",
       {true,
        [](SimOptions &o, auto &opt,
           auto &
               v) { o.faults.restartDuringUpload = static_cast<int>(toInteger(opt, v, 0, 1000)); }}},
  };
  return table;
}

// Without --mac each simulator is a box of its own, and the same box again when it is started
// again on the same link: the maker's prefix, then three bytes of the link's absolute path
// (FNV-1a), the last one even so that --next-box counts on from it without a carry at once.
std::array<uint8_t, 6> MacOfLink(const std::string &link) {
  uint32_t hash = 2166136261u;
  for (const char c : std::filesystem::absolute(link).lexically_normal().string()) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return {0x02,
          0x4B,
          0x56,
          static_cast<uint8_t>(hash >> 16),
          static_cast<uint8_t>(hash >> 8),
          static_cast<uint8_t>(hash & 0xFE)};
}

void checkStart(const SimOptions &options) {
  const LoaderKind kind = options.model->loader;
  const bool needsPacket = options.start == StartMode::Loader;
  // Both stages belong to the HTTP loader: one starts at its prompt, the other in its serial loop.
  // With the default KV41, a packet model, "--start http" is therefore refused.
  const bool needsHttp =
      options.start == StartMode::SecondStage || options.start == StartMode::Http;
  if ((needsPacket && kind != LoaderKind::Packet) || (needsHttp && kind != LoaderKind::Http))
    fail("--start", "model " + std::string(options.model->option) + " has no such stage");
}

} // namespace

SimOptions ParseOptions(const std::vector<std::string> &args) {
  SimOptions options;
  options.model = FindModel("KV41");
  bool macGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    const auto spec = optionTable().find(name);
    if (spec == optionTable().end())
      throw OptionError("unknown option '" + name + "' (see --help)");
    if (spec->second.takesValue && !inlineValue) {
      if (i + 1 >= args.size())
        fail(name, "needs a value");
      value = args[++i];
    } else if (!spec->second.takesValue && inlineValue) {
      fail(name, "takes no value");
    }
    spec->second.set(options, name, value);
    macGiven = macGiven || name == "--mac";
  }
  if (!macGiven && !options.link.empty())
    options.mac = MacOfLink(options.link);
  checkStart(options);
  return options;
}

std::string HelpText() {
  return "Usage: kelvabox-sim [options]\n"
         "A simulated Kelvabox: boot ROM, flash loader and second-stage HTTP loader on a\n"
         "pseudo-terminal, UDP and TCP. Prints 'ready ...' on stdout once it listens.\n"
         "\n"
         "Box and transports:\n"
         "  --model CODE         box model (default KV41): " +
         ModelList() +
         "\n"
         "  --link PATH          symlink to the serial line (the pseudo-terminal's slave);\n"
         "                       point the program's serial port at it; removed at exit\n"
         "  --ip ADDR            address for UDP and TCP (default 127.0.0.1)\n"
         "  --udp-port N         UDP port of the box link (default 19286; 0 = any free port)\n"
         "  --udp-peer-port N    port the box sends datagrams to (default 19286, as the\n"
         "                       protocol says); 0 = the source port of the datagram being\n"
         "                       answered, for loopback runs where both sides cannot bind\n"
         "                       19286 on one address\n"
         "  --http-port N        TCP port of the second stage (default 80, which needs root\n"
         "                       or CAP_NET_BIND_SERVICE; give e.g. 8080 for unprivileged\n"
         "                       runs; 0 = any free port)\n"
         "  --mac XX:XX:XX:XX:XX:XX  MAC address announced in Discover (default: 02:4B:56\n"
         "                       and three bytes made of the --link path, so each link is a\n"
         "                       box of its own; 02:4B:56:00:00:01 without --link)\n"
         "  --start STAGE        rom (default): banner and loader upload; loader: the flash\n"
         "                       loader runs already (packet models); second-stage: the\n"
         "                       second-stage prompt (HTTP models); http: the second stage\n"
         "                       is in its serial loop already (HTTP models)\n"
         "  --banner-every S     seconds between boot banners until \"kelva\" (default 1)\n"
         "  --read-block N       data bytes per ReadFlash block (default 1024; above 2033\n"
         "                       the program refuses the packets)\n"
         "  --line-rate          limit the serial line to 115,200 baud 8N1 (11,520 bytes/s)\n"
         "                       in both directions\n"
         "  --adapter-latency MS a USB serial adapter's latency timer (0 to 255; default 0,\n"
         "                       none): what the box sends waits until 62 bytes are there\n"
         "                       or MS ms have passed since the first\n"
         "  --no-ca              the second stage answers \"T\" with \"NO CA FOUND\"\n"
         "  --flash-image FILE   initial flash contents from FILE (at the flash base)\n"
         "  --next-box           every SIGUSR1 plays the next box on the bench: a fresh\n"
         "                       flash (erased, boot monitor in place) and the MAC's last\n"
         "                       byte one up; state.json's \"box\" counts from 1, and\n"
         "                       DIR/flash-N.bin keeps box N's flash\n"
         "  --off                the box is switched off at the start: silent until the\n"
         "                       first SIGUSR1 switches it on (with --next-box: box 1)\n"
         "  --first-banner CODE  the first power-on's banner names model CODE: a box of\n"
         "                       another model first on the bench (only its banner is of\n"
         "                       CODE: for a program that stops at the banner)\n"
         "\n"
         "Run:\n"
         "  --state-dir DIR      write DIR/state.json and DIR/flash.bin at exit and after\n"
         "                       every completed command; DIR is made when missing\n"
         "                       (see docs/simulator.md)\n"
         "  --seed N             seed of the fault generator (default 1)\n"
         "  --exit-after S       end after S seconds (default 600; 0 = never)\n"
         "  --trace              log every packet and console line on stderr\n"
         "  --help               this text\n"
         "  SIGTERM/SIGINT end the run cleanly; SIGUSR1 switches the box off and on (boot\n"
         "  ROM again, RAM cleared, flash kept); SIGUSR2 pulls the serial cable (the line\n"
         "  hangs up and the link goes; UDP and TCP carry on).\n"
         "\n"
         "Faults (RATE is a fraction from 0 to 1; all repeatable with the same --seed):\n"
         "  --drop RATE          ignore received packets\n"
         "  --lose-ack RATE      execute a request but send no acknowledgement\n"
         "  --duplicate RATE     send packets twice\n"
         "  --corrupt RATE       change one byte of a sent packet\n"
         "  --noise RATE         console text on the serial line before a packet\n"
         "  --stale-ack RATE     send an acknowledgement of the previous sequence first\n"
         "  --silent-after N     stop answering after N requests\n"
         "  --crc-lie            CalcCrc32 answers a wrong CRC\n"
         "  --crc-lie-flash      CalcCrc32 answers a wrong CRC for ranges in flash only\n"
         "  --crc-lie-longer N   the same for flash ranges longer than N bytes\n"
         "  --short-read N       end every ReadFlash stream after N bytes\n"
         "  --refuse-attach      acknowledge Attach with result 1 (refused)\n"
         "  --serial-only        ignore datagrams; answer on the serial line only\n"
         "  --slow-ms N          pause N ms before each step of an erase, a copy or an\n"
         "                       HTTP flash (Progress packets and lines keep coming)\n"
         "  --http-error-line    the HTTP flash reports a \"!!!\" line half way\n"
         "  --http-status CODE   answer the HTTP request with CODE instead of 200\n"
         "  --http-early-close   end the HTTP flash report before \"*** 999\"\n"
         "  --restart-during-upload N\n"
         "                       switch the box off and on half way through each of the\n"
         "                       first N loader uploads\n";
}
