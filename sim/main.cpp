// kelvabox-sim: a simulated Kelvabox for tests and for trying the program without a box.

#include "data/SuppliedData.h"
#include "sim/Simulator.h"
#include "sim/Trace.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

using namespace kelvaup::data;

namespace {

LoaderReference loadReference(const ModelInfo &model) {
  LoaderReference reference;
  // A model without a loader file keeps an empty image; the header, key and IV are loaded for
  // encrypted models only.
  if (const std::string image = LoaderFileOf(model); !image.empty())
    reference.image = LoadSuppliedFile(QString::fromStdString(image));
  if (model.encrypted) {
    reference.header = LoadSuppliedFile("loader-header.bin");
    reference.key = LoadSuppliedFile("loader-key.bin");
    reference.iv = LoadSuppliedFile("loader-iv.bin");
  }
  return reference;
}

} // namespace

int main(int argc, char **argv) {
  SimOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const OptionError &error) {
    std::fprintf(stderr, "kelvabox-sim: %s\n", error.what());
    // 2 means a bad command line, 1 a failure while starting or running.
    return 2;
  }
  // Must come before the model is used: options.model is null by default and is dereferenced
  // below.
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  SetTraceEnabled(options.trace);
  try {
    // Built inside the try block, so that a missing data file or a port that cannot be bound ends
    // in a message and not in an abort.
    Simulator simulator(options, loadReference(*options.model));
    std::printf("%s\n", simulator.readyLine().c_str());
    // Into a pipe stdout is fully buffered; without the flush a launcher waiting for this line
    // would not see it while the simulator runs.
    std::fflush(stdout);
    simulator.run();
  } catch (const std::exception &error) {
    std::fprintf(stderr, "kelvabox-sim: %s\n", error.what());
    return 1;
  }
  return 0;
}
