// libFuzzer entry point: every input runs through the data receiver and the viewer's surface
// update (StreamHarness.h says how an input is laid out); a broken expectation aborts, so
// libFuzzer keeps the input as a finding.
#include <cstdio>
#include <cstdlib>

#include "StreamHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  streamfuzz::setUpViewer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> failures = streamfuzz::runInput(data, size);
  if (!failures.empty()) {
    for (const std::string& failure : failures) std::fprintf(stderr, "stream fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
