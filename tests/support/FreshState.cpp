#include "FreshState.h"

#include "Globals.h"
#include "LongTime.h"
#include "ModelProfile.h"
#include "context.h"
#include "mylocales.h"

void StartFresh() {
  ResetGlobals();
  UseSystemTimeFormat();
  InitLocales();
  LanguageIndex = 0;
}
