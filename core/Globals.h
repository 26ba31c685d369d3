#pragma once
// Program-wide state that several layers read. Tests reset it between cases with ResetGlobals().

#include <QString>

#include <cstdint>

extern int32_t DebugLevel;       // log threshold of WriteLog; 0 in normal use
extern uint8_t NetworkAvailable; // the PC has an IPv4 address other than loopback

void ResetGlobals();
