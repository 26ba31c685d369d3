/*
 * Resets the time format and the locales, then sets the language index back to 0.
 */
#include "tests/support/FreshState.h"

#include "core/LongTime.h"
#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "link/context.h"

using namespace kelvaup::i18n;
using namespace kelvaup::core;

void StartFresh() {
  UseSystemTimeFormat();
  InitLocales();
  LanguageIndex = 0;
}
