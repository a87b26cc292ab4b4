// Command-line options of surfsteer-sim and their parser. Options take their value as the next
// argument or after '=' (--grid 32, --grid=32).
#pragma once

#include <string>

namespace surfsim {

struct SimOptions {
  int dataPort = 7051;
  int commandPort = 7050;
  int gridSize = 32;           // grid points along each axis
  double rate = 2.0;           // frames per second, at most
  long frameLimit = 0;         // stop after this many frames; 0: run until stopped
  double isovalue = 0.5;
  std::string connectHost;     // empty: listen on the data port; else connect to this host
  std::string bindAddress = "127.0.0.1";
  int sendBuffer = 0;          // SO_SNDBUF of the data connection; 0: the kernel's choice
  bool quiet = false;          // no line per sent frame
  bool help = false;
};

// Fills `options` from argv; on a bad argument returns false with a one-line reason in `error`.
bool parseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error);

// The --help text.
std::string simUsage();

}  // namespace surfsim
