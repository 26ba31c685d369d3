#pragma once
// What every user of the serial line shows of it: its line errors, in the log.

class Host;
// One log line at level 1 for each line error (ComError bits) in errors.
void ReportLineErrors(Host &host, unsigned errors);
