// Command-line parsing of surfsteer-sim.
#include "SimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace surfsim;

namespace {

// Takes args by value, so the program name can be put in front as argv[0], where the parser
// expects it, without touching the caller's list.
bool parse(std::vector<const char*> args, SimOptions& options, std::string& error) {
  args.insert(args.begin(), "surfsteer-sim");
  return parseSimOptions(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

TEST(SimOptions, DefaultsWithoutArguments) {
  SimOptions o;
  std::string error;
  // A command line of only the program name must succeed and keep every default.
  ASSERT_TRUE(parse({}, o, error));
  EXPECT_EQ(o.dataPort, 7051);
  EXPECT_EQ(o.commandPort, 7050);
  EXPECT_EQ(o.gridSize, 32);
  EXPECT_DOUBLE_EQ(o.rate, 2.0);
  EXPECT_EQ(o.frameLimit, 0);
  EXPECT_DOUBLE_EQ(o.isovalue, 0.5);
  EXPECT_EQ(o.connectHost, "");
  EXPECT_EQ(o.bindAddress, "127.0.0.1");
  EXPECT_EQ(o.sendBuffer, 0);
  EXPECT_FALSE(o.quiet);
  EXPECT_FALSE(o.help);
}

TEST(SimOptions, EveryOptionWithSeparateAndJoinedValues) {
  SimOptions o;
  std::string error;
  // Mixes both spellings, with the value as the next argument and joined with '='. The joined form
  // also carries -0.25, a value that starts with a dash, and ports of 0 are accepted here.
  ASSERT_TRUE(parse({"--data-port", "0", "--command-port=0", "--grid", "48", "--rate=12.5", "--frames", "3",
                     "--iso=-0.25", "--bind", "0.0.0.0", "--send-buffer=8192", "--quiet"},
                    o, error))
      << error;
  EXPECT_EQ(o.dataPort, 0);
  EXPECT_EQ(o.commandPort, 0);
  EXPECT_EQ(o.gridSize, 48);
  EXPECT_DOUBLE_EQ(o.rate, 12.5);
  EXPECT_EQ(o.frameLimit, 3);
  EXPECT_DOUBLE_EQ(o.isovalue, -0.25);
  EXPECT_EQ(o.bindAddress, "0.0.0.0");
  EXPECT_EQ(o.sendBuffer, 8192);
  EXPECT_TRUE(o.quiet);
}

TEST(SimOptions, ConnectTakesAHostAndKeepsTheDataPort) {
  SimOptions o;
  std::string error;
  // The --data-port given with --connect stays in dataPort instead of being dropped.
  ASSERT_TRUE(parse({"--connect", "viewerhost", "--data-port", "9000"}, o, error)) << error;
  EXPECT_EQ(o.connectHost, "viewerhost");
  EXPECT_EQ(o.dataPort, 9000);
}

TEST(SimOptions, HelpIsRecognised) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
  // The usage text must contain --data-port N; only that substring is checked.
  EXPECT_NE(simUsage().find("--data-port N"), std::string::npos);
}

// One refused command line: label names the test instance, args follow the program name, and error
// is the exact one-line message expected.
struct BadCase {
  const char* label;
  std::vector<const char*> args;
  const char* error;
};

class SimOptionsRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimOptionsRefused, WithAOneLineReason) {
  SimOptions o;
  std::string error;
  // The message must match exactly, so any change of wording in the parser breaks these cases.
  EXPECT_FALSE(parse(GetParam().args, o, error));
  EXPECT_EQ(error, GetParam().error);
}

// The name generator turns each label into the test's name, so labels must be unique and made of
// letters, digits and underscores. Bounds shown: grids of 3 and 257 fail while 16 to 48 pass, and
// a port of 65536 fails.
INSTANTIATE_TEST_SUITE_P(
    Errors, SimOptionsRefused,
    ::testing::Values(BadCase{"UnknownOption", {"--colour", "red"}, "unknown option --colour"},
                      BadCase{"StrayArgument", {"stray"}, "unexpected argument stray"},
                      BadCase{"MissingValue", {"--grid"}, "option --grid needs a value"},
                      BadCase{"GridNotANumber", {"--grid", "many"}, "bad value for --grid: many"},
                      BadCase{"GridTooSmall", {"--grid", "3"}, "bad value for --grid: 3"},
                      BadCase{"GridTooLarge", {"--grid", "257"}, "bad value for --grid: 257"},
                      BadCase{"PortTooLarge", {"--data-port", "65536"}, "bad value for --data-port: 65536"},
                      BadCase{"PortNegative", {"--command-port=-1"}, "bad value for --command-port: -1"},
                      BadCase{"RateZero", {"--rate", "0"}, "bad value for --rate: 0"},
                      BadCase{"RateWithUnit", {"--rate", "2fps"}, "bad value for --rate: 2fps"},
                      BadCase{"IsoNotFinite", {"--iso", "nan"}, "bad value for --iso: nan"},
                      BadCase{"FramesNegative", {"--frames", "-1"}, "bad value for --frames: -1"},
                      BadCase{"BindNotAnAddress", {"--bind", "localhost"}, "bad value for --bind: localhost"},
                      BadCase{"ConnectEmpty", {"--connect="}, "bad value for --connect: "},
                      BadCase{"ConnectToPortZero", {"--connect", "host", "--data-port", "0"}, "--connect needs a data port other than 0"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });
