// surfsteer-sim: a stand-in simulation that streams the iso-surface of a moving field to the
// viewer and takes new isovalues from it. Prints one line per frame sent and per command read.
#include "SimLoop.h"
#include "SimOptions.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // Line by line even into a pipe, so whoever follows the output sees each event as it happens.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  surfsim::SimOptions options;
  std::string error;
  if (!surfsim::parseSimOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "surfsteer-sim: %s\nTry 'surfsteer-sim --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(surfsim::simUsage().c_str(), stdout);
    return 0;
  }
  return surfsim::runSimulation(options);
}
