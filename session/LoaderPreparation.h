#pragma once
// Builds the exact bytes that go up to the box's boot ROM for a detected model: the model's
// flash loader, its config block, encryption where the model demands it, and the check value.
// Sets ModelProfile as a side effect.

#include <QString>

class Host;

inline const QString kFlashImagesFilter =
    QStringLiteral("Kelvabox Flash Images (*.bin; *.img)|*.bin; *.img||");
inline const QString kNandImagesFilter =
    QStringLiteral("Kelvabox NAND Flash Images (*.nfi)|*.nfi||");

// The dialog filters above in the toolkit's form: "Name (*.a *.b)", filters joined by ";;".
QString ToolkitFilter(const QString &filter);

// Prepares LoaderBuffer, ModelProfile and ImageDialogFilter for a detected model. False when
// the loader could not be built (unusable box address, missing data file): the user was told,
// the profile is not set and no check value was written.
bool GetLoader(const QString &modelCode, Host &host);
