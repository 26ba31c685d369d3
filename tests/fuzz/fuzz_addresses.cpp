// The readers of IPv4 text: the shared part reader, the link's ParseIPv4, AddressFromText,
// DeriveBoxAddress and the loader's box-address reader (through GetLoader of a model whose
// loader carries the address). Each applies its own rule; what they share must agree.
//
// Input: the text, as UTF-8.
#include "FuzzTarget.h"

#include "BoxState.h"
#include "Ipv4Text.h"
#include "LoaderPreparation.h"
#include "NetworkAddressing.h"
#include "RecordingHost.h"
#include "SuppliedData.h"
#include "attach.h"

#include <QStringList>

#include <optional>
#include <stdexcept>

namespace {

// The model whose loader gets the box address, and where in its loader the address goes.
constexpr char kConfigBlockModel[] = "KV12";
constexpr qsizetype kAddressInConfigBlock = 5;

qsizetype ConfigBlockAt() {
  static const qsizetype at =
      LoadSuppliedFile(QStringLiteral("loaders/KV12.bin")).indexOf("<-- hardcoded DCA goes here");
  return at;
}

std::optional<uint32_t> Address(const QString &text) {
  try {
    return AddressFromText(text);
  } catch (const std::invalid_argument &) {
    return std::nullopt;
  }
}

uint8_t Octet(uint32_t address, int i) {
  return static_cast<uint8_t>(address >> (24 - 8 * i));
}

void CheckPartReader(const QString &text, const Ipv4Text &ip) {
  FUZZ_CHECK(ip.count >= 1 && ip.count <= 4);
  QStringList texts;
  for (int i = 0; i < 4; ++i) {
    const Ipv4TextPart &part = ip.parts[size_t(i)];
    if (i < ip.count)
      texts << part.text;
    else
      FUZZ_CHECK(part.text.isEmpty() && !part.number);
    // The first three parts end at their dot.
    FUZZ_CHECK(i >= 3 || i + 1 >= ip.count || !part.text.contains(QLatin1Char('.')));
  }
  FUZZ_CHECK(texts.join(QLatin1Char('.')) == text);
}

void CheckParseIpv4(const Ipv4Text &ip, const QString &text) {
  std::array<uint8_t, 4> octets{};
  try {
    if (ParseIPv4(text, octets) != 0)
      return;
  } catch (const std::invalid_argument &) {
    return;
  }
  FUZZ_CHECK(ip.count == 4);
  for (size_t i = 0; i < 4; ++i) {
    FUZZ_CHECK(ip.parts[i].number.has_value());
    FUZZ_CHECK(octets[i] == static_cast<uint8_t>(*ip.parts[i].number & 0xFF));
  }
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
  const std::optional<uint32_t> derived = Address(box);
  FUZZ_CHECK(derived.has_value());
  FUZZ_CHECK((*derived >> 8) == (*pc >> 8));
}

// The loader is built exactly when the address reads as four numbers, and carries them; without
// the network an empty address stands for the offline one.
void CheckLoaderAddress(const QString &text, std::optional<uint32_t> address) {
  RecordingHost host;
  host.boxIp = text;
  if (text.isEmpty())
    address = Address(kOfflineBoxAddress);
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
  const Ipv4Text ip = ReadIpv4Text(text);
  CheckPartReader(text, ip);
  CheckParseIpv4(ip, text);
  const std::optional<uint32_t> address = Address(text);
  CheckDerivedAddress(text, address);
  // Building a loader takes a millisecond; text of fewer than four parts gets there only now and
  // then (chosen by its length, so a replay does the same).
  if (ReadIpv4Text(text.section(QLatin1Char('.'), 0, 3)).count == 4 || size % 8 == 0)
    CheckLoaderAddress(text, address);
  return 0;
}
