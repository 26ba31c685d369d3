#pragma once
// Runs the event loop until done() holds or timeoutMs passed; returns done().

#include <functional>

bool PumpUntil(const std::function<bool()> &done, int timeoutMs = 60000);
