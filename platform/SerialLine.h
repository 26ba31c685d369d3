#pragma once
// What every user of the serial line does around the port alone: open and close it together
// with the receive wait, and report its line errors in the log.

class Host;
class TComPort;

// Opens the port and lets its bytes wake RxEvent's waits; false when it did not open.
bool OpenPort(TComPort &port);
// Stops the waits watching the port and closes it.
void ClosePort(TComPort &port);
// One log line at level 1 for each line error (ComError bits) in errors.
void ReportLineErrors(Host &host, unsigned errors);
