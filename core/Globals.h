#pragma once
// Program-wide state that several layers read. Tests reset it between cases with ResetGlobals().

#include <QString>

#include <cstdint>

extern int32_t DebugLevel; // log threshold of WriteLog; 0 in normal use
extern uint8_t
    RecoverBadSectors; // the "recover bad sectors" menu item, read by the loader preparation
extern uint8_t NetworkAvailable; // the PC has an IPv4 address other than loopback

// Filter of the image open and save dialogs, in the toolkit's form ("Name (*.a *.b);;..."). The
// loader preparation sets it per model; it stays across connections.
extern QString ImageDialogFilter;

void ResetGlobals();
