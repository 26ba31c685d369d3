/*
 * Holds two program-wide values and sets both back to 0.
 */
#include "Globals.h"

int32_t DebugLevel = 0;
uint8_t NetworkAvailable = 0;

void ResetGlobals() {
  DebugLevel = 0;
  NetworkAvailable = 0;
}
