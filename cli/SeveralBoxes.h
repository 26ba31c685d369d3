#pragma once
// kelvaup-cli's front end of the bench engine (station/BenchEngine): several ports at once, and
// box after box on one, every box in a kelvaup-cli child of its own. On a terminal one line per
// port is redrawn in place, with the boxes' lines above; at the end a summary table (with
// --json each port's result and the overall result event). Ctrl-C stops every box at its next
// safe point, a second one ends the run at once; either way with a line for every box.

#include "station/BenchEngine.h"

namespace kelvaup::station {
class RecordStore;
}

namespace kelvaup::cli {

struct BenchFrontOptions {
  bool json = false;
  bool verbose = false; // the log on a terminal too
};

// The exit status: 0 when every box succeeded, 1 otherwise, 130 after Ctrl-C. record: opened
// already, or null.
int RunBench(const station::BenchRun &run, station::RecordStore *record,
             const BenchFrontOptions &options);

} // namespace kelvaup::cli
