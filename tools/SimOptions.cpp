/*
 * Turns argv into a SimOptions in one left-to-right pass and supplies the --help text. Flags
 * (--help, -h, --quiet) take no value; every other option takes its value after '=' or from the
 * next argument. Numbers go through strict converters that reject empty text, trailing characters,
 * overflow and out-of-range values. The first bad argument stops parsing with a one-line reason,
 * and a repeated option overwrites the earlier one. One rule that spans options, --connect needing
 * a nonzero data port, is checked only after all arguments are read.
 */
#include "SimOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace surfsim {

namespace {

// Accepts only a whole base-10 integer in [low, high] and leaves value untouched on failure;
// strtol skips leading blanks and takes a sign, so " +42" passes while "42x" or a 25-digit number
// (ERANGE) fails.
bool readLong(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Cleared first because strtol sets errno only on overflow, so a stale ERANGE from an earlier
  // call would otherwise reject a good number.
  errno = 0;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool readDouble(const std::string& text, double low, double high, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(text.c_str(), &end);
  // strtod reads "inf" and "nan" as numbers, so isfinite is what rejects them.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed) || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string simUsage() {
  return "usage: surfsteer-sim [options]\n"
         "  --data-port N      data port (default 7051; 0: any free port)\n"
         "  --command-port N   command port (default 7050; 0: any free port)\n"
         "  --grid N           grid points along each axis, 4 to 256 (default 32)\n"
         "  --rate F           frames per second at most, up to 1000 (default 2)\n"
         "  --frames N         stop after N frames (default 0: run until stopped)\n"
         "  --iso V            initial isovalue (default 0.5)\n"
         "  --connect HOST     connect to a viewer listening on HOST's data port\n"
         "                     instead of listening on the data port\n"
         "  --bind ADDR        IPv4 address to listen on (default 127.0.0.1)\n"
         "  --send-buffer N    socket send buffer of the data connection in bytes\n"
         "                     (default 0: the system's choice)\n"
         "  --quiet            no line per sent frame\n"
         "  --help             this text\n";
}

bool parseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    // Any argument not starting with "--", apart from -h, is refused, including a positional word
    // or a single-dash option.
    if (arg.compare(0, 2, "--") != 0) {
      error = "unexpected argument " + arg;
      return false;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Splits at the first '=': "--iso=a=b" gives the value "a=b", which then fails. "--iso="
    // counts as having a value, so it does not take the next argument and fails as empty text.
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const bool known = name == "--data-port" || name == "--command-port" || name == "--grid" ||
                       name == "--rate" || name == "--frames" || name == "--iso" || name == "--connect" ||
                       name == "--bind" || name == "--send-buffer";
    if (!known) {
      error = "unknown option " + name;
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like, so "--connect --quiet"
      // sets the host to "--quiet".
      value = argv[++i];
    }
    long number = 0;
    bool ok = true;
    if (name == "--data-port") {
      ok = readLong(value, 0, 65535, number);
      options.dataPort = static_cast<int>(number);
    } else if (name == "--command-port") {
      ok = readLong(value, 0, 65535, number);
      options.commandPort = static_cast<int>(number);
    } else if (name == "--grid") {
      ok = readLong(value, 4, 256, number);
      options.gridSize = static_cast<int>(number);
    } else if (name == "--frames") {
      ok = readLong(value, 0, 1000000000L, number);
      options.frameLimit = number;
    } else if (name == "--send-buffer") {
      // The upper bound of 1 << 30 bytes keeps the value within int for the cast below.
      ok = readLong(value, 0, 1 << 30, number);
      options.sendBuffer = static_cast<int>(number);
    } else if (name == "--rate") {
      // Strictly positive: the frame period is its inverse.
      ok = readDouble(value, 1e-3, 1000.0, options.rate);
    } else if (name == "--iso") {
      ok = readDouble(value, -1e30, 1e30, options.isovalue);
    } else if (name == "--connect") {
      ok = !value.empty();
      options.connectHost = value;
    } else if (name == "--bind") {
      in_addr address;
      // Only dotted IPv4 text passes inet_pton, so a host name such as "localhost" is refused; the
      // parsed address is dropped and the text is kept.
      ok = inet_pton(AF_INET, value.c_str(), &address) == 1;
      options.bindAddress = value;
    }
    if (!ok) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  // Checked after the loop, so the order of the two options does not matter: "--data-port 0
  // --connect h" and "--connect h --data-port 0" both fail.
  if (!options.connectHost.empty() && options.dataPort == 0) {
    error = "--connect needs a data port other than 0";
    return false;
  }
  return true;
}

}  // namespace surfsim
