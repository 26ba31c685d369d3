#pragma once
// Builds the exact bytes that go up to the box's boot ROM for a detected model: the model's
// flash loader, its config block, encryption where the model demands it, and the check value.
// Sets the box's profile and image types as a side effect.

#include <QString>

namespace kelvaup::core {
class Host;
struct BoxState;
struct NetworkChoice;
} // namespace kelvaup::core

namespace kelvaup::session {

inline const QString kFlashImagesFilter =
    QStringLiteral("Kelvabox Flash Images (*.bin; *.img)|*.bin; *.img||");
inline const QString kNandImagesFilter =
    QStringLiteral("Kelvabox NAND Flash Images (*.nfi)|*.nfi||");

// What config-block loaders are given as the box address when none is set and the network is
// not in use (a PC without any network address has an empty one): link-local, so it cannot clash
// with an address of a routed network should a cable be plugged in later.
inline const QString kOfflineBoxAddress = QStringLiteral("169.254.0.10");

// The dialog filters above in the toolkit's form: "Name (*.a *.b)", filters joined by ";;".
QString ToolkitFilter(const QString &filter);

// Prepares the box's loader, profile and image types for a detected model, with its option to
// recover bad sectors; a config block gets the box address of the network choice. False when the
// loader could not be built (unusable box address, missing data file): the user was told, the
// profile is not set and no check value was written.
bool GetLoader(const QString &modelCode, const core::NetworkChoice &network, core::Host &host,
               core::BoxState &box);

} // namespace kelvaup::session
