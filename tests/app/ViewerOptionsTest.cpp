/*
 * Checks ViewerOptions against a table of command lines. Each case prepends a program name, parses
 * under output capture, and compares every field and the printed text, with nothing expected on
 * standard error. Two further tests show that argv[0] is scanned like the other arguments and what
 * print writes for the defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "ViewerOptions.h"

namespace {

struct OptionsCase {
  const char* label;
  std::vector<std::string> args;  // after the program name
  int commandPort;
  int dataPort;
  std::string host;
  float isoMin, isoMax, isoValue;
  int rangeMode;
  std::string printed;  // what parsing writes on standard output
};

// Gives gtest the case label when it prints a failing parameter.
std::ostream& operator<<(std::ostream& os, const OptionsCase& c) { return os << c.label; }

class ParseOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, SetsFieldsAndReportsUnknownOptions) {
  const OptionsCase& c = GetParam();
  // The program name comes first, as in main's argv; argv points into these strings, so storage
  // must not change once argv is built.
  std::vector<std::string> storage{"surfsteer"};
  storage.insert(storage.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  // A null entry ends argv as it ends main's; the argc passed below does not count it.
  argv.push_back(nullptr);

  testsupport::CaptureOutput capture;
  ViewerOptions options(static_cast<int>(storage.size()), argv.data());
  EXPECT_EQ(capture.out(), c.printed);
  EXPECT_EQ(capture.err(), "");

  EXPECT_EQ(options.commandPort, c.commandPort);
  EXPECT_EQ(options.dataPort, c.dataPort);
  EXPECT_EQ(std::string(options.hostname), c.host);
  EXPECT_FLOAT_EQ(options.isoMin, c.isoMin);
  EXPECT_FLOAT_EQ(options.isoMax, c.isoMax);
  EXPECT_FLOAT_EQ(options.isoValue, c.isoValue);
  EXPECT_EQ(options.rangeMode, c.rangeMode);
}

// 200 characters long; the long-host case expects only the first 127.
const std::string longHost(200, 'h');

// Some rows show rules not visible elsewhere. A non-numeric port gives 0. A one-number range sets
// isoMin and rangeMode 2 while isoMax keeps 1. An unknown option prints its text after the first
// dash ("--help" gives "-help", "-" gives an empty name) and does not consume the next argument.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseOptions,
    ::testing::Values(
        OptionsCase{"defaults", {}, 7050, 7051, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"all", {"-h", "sim.example", "-cp", "7000", "-dp", "7001", "-r", "2:5", "-v", "3.5"},
                    7000, 7001, "sim.example", 2, 5, 3.5f, 2, ""},
        OptionsCase{"long forms", {"-host", "h2", "-cport", "1", "-dport", "2", "-range", "0:1", "-value", "0.5"},
                    1, 2, "h2", 0, 1, 0.5f, 2, ""},
        OptionsCase{"negative value consumed", {"-v", "-0.5"}, 7050, 7051, "localhost", -1, 1, -0.5f, 0, ""},
        OptionsCase{"negative range", {"-r", "-2:3"}, 7050, 7051, "localhost", -2, 3, 0, 2, ""},
        OptionsCase{"range with one number", {"-r", "5"}, 7050, 7051, "localhost", 5, 1, 0, 2, ""},
        OptionsCase{"range that does not read", {"-r", "abc"}, 7050, 7051, "localhost", -1, 1, 0, 2, ""},
        OptionsCase{"-c without p", {"-c", "7000"}, 7050, 7051, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"-dx without p", {"-dx", "7000"}, 7050, 7051, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"port not a number", {"-cp", "abc"}, 0, 7051, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"unknown options", {"-x", "--help", "-"}, 7050, 7051, "localhost", -1, 1, 0, 0,
                    "Unknown option x\nUnknown option -help\nUnknown option \n"},
        OptionsCase{"unknown option does not consume", {"-q", "-v", "2"}, 7050, 7051, "localhost", -1, 1, 2, 0,
                    "Unknown option q\n"},
        OptionsCase{"host last without value", {"-h"}, 7050, 7051, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"plain arguments ignored", {"foo", "7000"}, 7050, 7051, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"last value wins", {"-dp", "1", "-dp", "2"}, 7050, 2, "localhost", -1, 1, 0, 0, ""},
        OptionsCase{"long host cut to 127", {"-h", longHost}, 7050, 7051, std::string(127, 'h'), -1, 1, 0, 0,
                    ""}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) {
      std::string name = info.param.label;
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // '_': "-c without p" becomes "_c_without_p".
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(ViewerOptions, ProgramNameIsScannedToo) {
  // argv[0] is itself "-v", so the parser reads it as an option and takes "4" as its value.
  char prog[] = "-v";
  char value[] = "4";
  char* argv[] = {prog, value, nullptr};
  ViewerOptions options(2, argv);
  EXPECT_FLOAT_EQ(options.isoValue, 4.0f);
}

TEST(ViewerOptions, PrintShowsHostPortsAndRange) {
  char prog[] = "surfsteer";
  char* argv[] = {prog, nullptr};
  ViewerOptions options(1, argv);
  testsupport::CaptureOutput capture;
  options.print(stdout);
  // The defaults printed with six decimals: host localhost, ports 7050 and 7051, range -1 to 1,
  // value 0.
  EXPECT_EQ(capture.out(),
            "hostname(cport,dport): localhost(7050:7051)\n"
            "iso(min,max,val):(-1.000000,1.000000,0.000000)\n");
}

}  // namespace
