// The real viewer against the real stand-in simulation on the test's X server. The simulation
// is killed while surfaces stream in; the viewer keeps running, answers every later release of
// its isovalue slider (dragged with the pointer) with exactly its two lines, and still closes
// cleanly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FaultProcess.h"

namespace {

using testsupport::ChildProcess;
using testsupport::runTool;

// The isovalue slider in panel coordinates: x 325, width 25; its track lies below the
// 25-pixel value box, from y 65 to 315.
constexpr int IsoSliderX = 337;
constexpr int TrackHigh = 90;
constexpr int TrackLow = 290;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Checks that `printed` is one release's answer: "New Isovalue= %lf" and then Send's trace line
// with the same value as "%lg" would write it.
void expectAnswer(const std::vector<std::string>& printed, int release) {
  ASSERT_EQ(printed.size(), 2u) << "release " << release << ":\n" << testing::PrintToString(printed);
  const std::string shown = "New Isovalue= ";
  ASSERT_TRUE(startsWith(printed[0], shown)) << printed[0];
  const std::string sent = "sending command[morvath][kelmora::phi[0]][";
  ASSERT_TRUE(startsWith(printed[1], sent)) << printed[1];
  std::string text = printed[1].substr(sent.size());
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), ']') << printed[1];
  text.pop_back();
  char again[64];
  std::snprintf(again, sizeof again, "%lf", std::strtod(text.c_str(), nullptr));
  EXPECT_EQ(shown + again, printed[0]) << "the command carries another value than the line shows";
}

TEST(VanishingSimulation, ViewerKeepsRunningAndAnswersEveryLaterReleaseThenCloses) {
  ChildProcess sim({SURFSTEER_SIM_PATH, "--data-port", "0", "--command-port", "0", "--grid", "12", "--rate", "3",
                    "--quiet"});
  std::string line;
  ASSERT_TRUE(sim.nextLine(line, 10000));
  int dataPort = 0, commandPort = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "listening data=%d command=%d", &dataPort, &commandPort), 2) << line;

  ChildProcess viewer({SURFSTEER_VIEWER_PATH, "-h", "127.0.0.1", "-cp", std::to_string(commandPort), "-dp",
                       std::to_string(dataPort)});
  ASSERT_TRUE(viewer.started());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(viewer.waitForPrefix("Got ", line, 30000)) << "surface " << i;
  unsigned long window = faults::findWindow("surfsteer", 10000);
  ASSERT_NE(window, 0ul);

  // One release while the simulation listens: it gets the command.
  ASSERT_TRUE(faults::dragVertically(window, IsoSliderX, TrackHigh, TrackLow));
  ASSERT_TRUE(viewer.waitForPrefix("sending command[morvath][kelmora::phi[0]][", line, 10000));
  ASSERT_TRUE(sim.waitForPrefix("received command [morvath][kelmora::phi[0]][", line, 10000));

  sim.signal(SIGKILL);
  int simStatus = sim.waitExit(5000);
  ASSERT_TRUE(WIFSIGNALED(simStatus));
  // What was on its way is shown; then the viewer falls silent.
  viewer.linesUntilQuiet(1500, 20000);
  const std::string errorsBefore = viewer.errorText();

  // Each drag ends where no earlier one did, so every release is at a new value (a release at
  // the value the slider had when pressed runs no callback).
  const int ends[] = {TrackHigh + 10, TrackLow - 20, TrackHigh + 40, TrackLow - 50};
  int from = TrackLow;
  for (int release = 0; release < 4; ++release) {
    ASSERT_TRUE(faults::dragVertically(window, IsoSliderX, from, ends[release]));
    from = ends[release];
    // The answer may take a moment in a slow (sanitizer) build: wait for its first line, then
    // for silence.
    std::vector<std::string> printed;
    if (viewer.nextLine(line, 10000)) printed.push_back(line);
    for (const std::string& more : viewer.linesUntilQuiet(1500, 10000)) printed.push_back(more);
    expectAnswer(printed, release);
    ASSERT_TRUE(viewer.running()) << "release " << release;
  }
  EXPECT_EQ(viewer.errorText(), errorsBefore);

  // Escape closes the panel, the last window, and the viewer ends normally.
  ASSERT_TRUE(runTool({"xdotool", "mousemove", "--window", std::to_string(window), "420", "10", "sleep", "0.1",
                       "key", "Escape"})
                  .ok());
  int status = viewer.waitExit(10000);
  ASSERT_NE(status, -1) << "the viewer did not close";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
