#include "Globals.h"

int32_t DebugLevel = 0;
uint8_t RecoverBadSectors = 0;
uint8_t NetworkAvailable = 0;
namespace {
const QString kDesignFilter =
    QStringLiteral("Kelvabox Images (*.img);;Kelvabox NAND-Images (*.nfi)");
}
QString ImageDialogFilter = kDesignFilter;

void ResetGlobals() {
  DebugLevel = 0;
  RecoverBadSectors = 0;
  NetworkAvailable = 0;
  ImageDialogFilter = kDesignFilter;
}
