// The one reader of address text, DeriveBoxAddress and the loader's box address (through
// GetLoader of a model whose loader carries it): a value prints back as the same value, a derived
// address is an address in the PC's /24, and a loader is built exactly for an address.
//
// Input: the text, as UTF-8.
#include "tests/fuzz/FuzzTarget.h"

#include "core/BoxState.h"
#include "core/Ipv4Address.h"
#include "data/SuppliedData.h"
#include "platform/NetworkAddressing.h"
#include "session/LoaderPreparation.h"
#include "tests/support/RecordingHost.h"

#include <QStringList>

#include <optional>
#include <stdexcept>

using namespace kelvaup::data;
using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::session;

namespace {

// The model whose loader gets the box address, and where in its loader the address goes.
constexpr char kConfigBlockModel[] = "KV12";
constexpr qsizetype kAddressInConfigBlock = 5;

qsizetype ConfigBlockAt() {
  static const qsizetype at =
      LoadSuppliedFile(QStringLiteral("loaders/KV12.bin")).indexOf("<-- hardcoded DCA goes here");
  return at;
}

uint8_t Octet(uint32_t address, int i) {
  return static_cast<uint8_t>(address >> (24 - 8 * i));
}

void CheckReader(const QString &text, std::optional<uint32_t> address) {
  if (!address)
    return;
  FUZZ_CHECK(text.count(QLatin1Char('.')) == 3);
  FUZZ_CHECK(ReadIpv4Address(DottedIpv4(*address)) == address);
}

void CheckDerivedAddress(const QString &pcIp, std::optional<uint32_t> pc) {
  QString box;
  try {
    box = DeriveBoxAddress(pcIp);
  } catch (const std::invalid_argument &) {
    return;
  }
  // A usable PC address gives a usable box address in the same /24.
  if (!pc)
    return;
  const std::optional<uint32_t> derived = ReadIpv4Address(box);
  FUZZ_CHECK(derived.has_value());
  FUZZ_CHECK((*derived >> 8) == (*pc >> 8));
}

// The loader is built exactly when the address reads as four numbers, and carries them; without
// the network an empty address stands for the offline one.
void CheckLoaderAddress(const QString &text, std::optional<uint32_t> address) {
  RecordingHost host;
  host.boxIp = text;
  if (text.isEmpty())
    address = ReadIpv4Address(kOfflineBoxAddress);
  BoxState state;
  const bool built = GetLoader(QString::fromLatin1(kConfigBlockModel), host.network(), host, state);
  FUZZ_CHECK(built == address.has_value());
  if (!built)
    return;
  FUZZ_CHECK(ConfigBlockAt() >= 0);
  const size_t at = size_t(ConfigBlockAt() + kAddressInConfigBlock);
  for (int i = 0; i < 4; ++i)
    FUZZ_CHECK(state.loader[at + size_t(i)] == Octet(*address, i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const std::optional<uint32_t> address = ReadIpv4Address(text);
  CheckReader(text, address);
  CheckDerivedAddress(text, address);
  // Building a loader takes a millisecond; text that is no address gets there only now and then
  // (chosen by its length, so a replay does the same).
  if (address || size % 8 == 0)
    CheckLoaderAddress(text, address);
  return 0;
}
