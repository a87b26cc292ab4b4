// scripts/demo as a new user runs it first, headless, against this build: the real simulation
// and viewer under the script's own X server, on ports nobody else uses. The run succeeds only
// when the viewer was photographed after it received a surface; a simulation that cannot start,
// or whose surfaces are empty, ends the demo with the reason and without a success line.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct DemoCase {
  const char* name;
  bool dataPortTaken;    // another program listens on the data port before the demo starts
  const char* simIso;    // the simulation's isovalue; nullptr: its own default
  const char* shotPath;  // the screenshot's path, relative to a new empty folder
  const char* reason;    // nullptr: the demo succeeds; else a text it must give on failing
};

class DemoScriptTest : public ::testing::TestWithParam<DemoCase> {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/surfsteer-demo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
};

TEST_P(DemoScriptTest, ReportsOnlyWhatHappened) {
  const DemoCase& c = GetParam();
  std::unique_ptr<testsupport::Listener> other;
  int dataPort = testsupport::closedPort();
  if (c.dataPortTaken) {
    other = std::make_unique<testsupport::Listener>();
    dataPort = other->port();
  }
  int commandPort = testsupport::closedPort();
  while (commandPort == dataPort) commandPort = testsupport::closedPort();

  // The demo takes its programs from a build folder: this build's, or one whose simulation
  // starts with another isovalue.
  std::string build = SURFSTEER_BUILD_DIR;
  if (c.simIso) {
    build = (folder / "build").string();
    fs::create_directories(folder / "build" / "tools");
    fs::create_directories(folder / "build" / "app");
    fs::create_symlink(SURFSTEER_VIEWER_PATH, folder / "build" / "app" / "surfsteer");
    const fs::path sim = folder / "build" / "tools" / "surfsteer-sim";
    std::ofstream(sim) << "#!/bin/sh\nexec '" SURFSTEER_SIM_PATH "' --iso " << c.simIso << " \"$@\"\n";
    ASSERT_EQ(chmod(sim.c_str(), 0755), 0);
  }

  const fs::path shot = folder / c.shotPath;
  const fs::path shotFolder = shot.parent_path();
  ASSERT_EQ(fs::exists(shotFolder), shotFolder == folder);

  testsupport::ChildProcess demo({"env", "SURFSTEER_BUILD=" + build,
                                  "SURFSTEER_DATA_PORT=" + std::to_string(dataPort),
                                  "SURFSTEER_COMMAND_PORT=" + std::to_string(commandPort),
                                  "SURFSTEER_DEMO_SECONDS=4", "SURFSTEER_SCREENSHOT=" + shot.string(), "bash",
                                  SURFSTEER_DEMO_SCRIPT, "--headless", "--no-build"});
  ASSERT_TRUE(demo.started());
  const std::string out = demo.readToEnd(60000);
  const int status = demo.waitExit(10000);
  const std::string err = demo.errorText();
  const std::string transcript = "--- standard output\n" + out + "--- standard error\n" + err;
  ASSERT_NE(status, -1) << "the demo did not end\n" << transcript;
  const std::string simLog = readFile(shotFolder / "surfsteer-sim.log");

  if (!c.reason) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << transcript;
    EXPECT_TRUE(contains(out, "demo: wrote " + shot.string() + ", ")) << transcript;
    // A PNG picture of the viewer's window, 509 by 325 pixels.
    const std::string png = readFile(shot);
    ASSERT_GE(png.size(), 24u) << transcript;
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    const auto be32 = [&png](size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 509u);
    EXPECT_EQ(be32(20), 325u);
    // The simulation served this viewer, on the ports given.
    EXPECT_TRUE(contains(simLog, "listening data=" + std::to_string(dataPort) +
                                     " command=" + std::to_string(commandPort) + "\n"))
        << simLog;
    EXPECT_TRUE(contains(simLog, "data connected from 127.0.0.1:")) << simLog;
    EXPECT_TRUE(contains(simLog, "sent frame 2 ")) << simLog;
    const std::string viewerLog = readFile(shotFolder / "surfsteer-viewer.log");
    EXPECT_TRUE(contains(viewerLog, "Got ")) << viewerLog;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << transcript;
    EXPECT_FALSE(contains(out + err, "demo: wrote")) << transcript;
    EXPECT_TRUE(contains(err, c.reason)) << transcript;
    // Only a simulation that could not listen is told to try other ports.
    EXPECT_EQ(contains(err, "SURFSTEER_DATA_PORT"), c.dataPortTaken) << transcript;
    if (c.dataPortTaken) {
      EXPECT_TRUE(contains(err, "cannot listen on data port " + std::to_string(dataPort) + ": ")) << transcript;
      EXPECT_FALSE(fs::exists(shot));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    DemoScript, DemoScriptTest,
    ::testing::Values(DemoCase{"NormalRun", false, nullptr, "shot.png", nullptr},
                      DemoCase{"DataPortTaken", true, nullptr, "shot.png", "Address already in use"},
                      DemoCase{"ScreenshotFolderMissing", false, nullptr, "new/deeper/shot.png", nullptr},
                      // Above the field's maximum: every surface the simulation sends is empty.
                      DemoCase{"EmptySurfacesOnly", false, "5", "shot.png",
                               "the viewer did not receive a whole surface from the simulation"}),
    [](const ::testing::TestParamInfo<DemoCase>& info) { return std::string(info.param.name); });

}  // namespace
