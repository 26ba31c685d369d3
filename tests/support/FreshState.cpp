#include "FreshState.h"

#include "Globals.h"
#include "ModelProfile.h"
#include "mylocales.h"

void StartFresh() {
  ForgetState();
  InitLocales();
  LanguageIndex = 0;
}

void ForgetState() {
  ResetGlobals();
  ClearLoader();
}
