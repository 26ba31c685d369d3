#pragma once
// Every question a job asks, so that a front end answering without a person (the terminal
// program's flags, a test) recognises it by id rather than by its text in some language.

namespace kelvaup::core {

enum class Question {
  EraseRest,          // erase the rest of the flash after a NOR image with JFFS2 at its place
  EraseConfirm,       // really erase the whole image area
  RestoreSecondStage, // flash the built-in second-stage loader
  RecoverBadSectors,  // switch on bad-sector recovery
  FlashAgain,         // the record shows this box flashed with this image already
};

} // namespace kelvaup::core
