/*
 * Fills the defaults, then overwrites them from the command line: -cp and -dp set the ports, -h
 * the host, -r "min:max" the iso range, -v the isovalue. The range mode values match ViewerState's
 * RangeState, so takeOptions copies them: without -r the slider starts in NoDataYet and follows
 * the data; -r gives FixedRange.
 */
#include "ViewerOptions.h"

#include <cstdlib>
#include <cstring>

ViewerOptions::ViewerOptions(int argc, char** argv) {
  setDefaults();
  parse(argc, argv);
}

void ViewerOptions::setDefaults() {
  commandPort = 7050;
  dataPort = 7051;
  std::strcpy(hostname, "localhost");
  isoMin = -1.0f;
  isoMax = 1.0f;
  isoValue = 0.0f;
  rangeMode = FollowData;
}

void ViewerOptions::parse(int argc, char** argv) {
  // Argument 0 is scanned like the others; the program name takes part only if it begins with '-'.
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = (i + 1 < argc) ? argv[i + 1] : nullptr;
    if (arg[0] != '-') continue;

    bool consumed = false;
    switch (arg[1]) {
      case 'c':
      case 'd':
        // Only "-cp" and "-dp" followed by a value set a port; "-c" alone is ignored silently.
        if (arg[2] == 'p' && value) {
          (arg[1] == 'c' ? commandPort : dataPort) = std::atoi(value);
          consumed = true;
        }
        break;
      case 'h':
        if (value) {
          // A longer name is cut to the 127 characters the field holds.
          std::strncpy(hostname, value, HostNameSize - 1);
          hostname[HostNameSize - 1] = '\0';
          consumed = true;
        }
        break;
      case 'r':
        if (value) {
          // If only "min" reads, isoMax keeps its earlier value; the range still becomes fixed.
          std::sscanf(value, "%f:%f", &isoMin, &isoMax);
          rangeMode = Fixed;
          consumed = true;
        }
        break;
      case 'v':
        if (value) {
          isoValue = static_cast<float>(std::atof(value));
          consumed = true;
        }
        break;
      default:
        std::printf("Unknown option %s\n", arg + 1);
        break;
    }
    // An option that takes no value, or has none, does not skip the next argument.
    if (consumed) ++i;
  }
}

void ViewerOptions::print(FILE* stream) const {
  std::fprintf(stream, "hostname(cport,dport): %s(%u:%u)\n", hostname,
               static_cast<unsigned>(commandPort), static_cast<unsigned>(dataPort));
  std::fprintf(stream, "iso(min,max,val):(%f,%f,%f)\n", isoMin, isoMax, isoValue);
}
