#include "tests/support/FreshState.h"

#include "core/LongTime.h"
#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "link/context.h"

void StartFresh() {
  UseSystemTimeFormat();
  InitLocales();
  LanguageIndex = 0;
}
