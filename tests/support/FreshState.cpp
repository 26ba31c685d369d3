#include "FreshState.h"

#include "LongTime.h"
#include "ModelProfile.h"
#include "context.h"
#include "mylocales.h"

void StartFresh() {
  UseSystemTimeFormat();
  InitLocales();
  LanguageIndex = 0;
}
