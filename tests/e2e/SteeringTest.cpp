// Steering with the mouse: the isovalue slider, dragged and released in the real window, sends
// its value to the simulation, whose next surfaces are computed at it.
#include "ViewerSession.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace e2e {
namespace {

TEST_F(ViewerSession, ReleasedIsovalueSliderSteersTheSimulation) {
  ASSERT_NO_FATAL_FAILURE(startSimulation({"--iso", "0.5"}));
  ASSERT_NO_FATAL_FAILURE(startViewer(simCommandPort, simDataPort));
  ASSERT_NO_FATAL_FAILURE(expectStartupLines(true));
  ASSERT_NO_FATAL_FAILURE(findPanel());
  // Two vertex arrays: the slider has taken the data's range and the simulation's isovalue.
  VertexName vertex;
  ASSERT_TRUE(nextVertexName(vertex)) << transcript();
  ASSERT_TRUE(nextVertexName(vertex)) << transcript();
  ASSERT_FLOAT_EQ(vertex.iso, 0.5f);

  // From the middle of the track, 60 pixels down: about a quarter of the track. On the data's
  // range (about 0 to 1) that lands near 0.25; on the start-up range -1..1 it would be near -0.5.
  const int middle = (kTrackTop + kTrackBottom) / 2;
  ASSERT_TRUE(dragVertically(panel, kIsoSliderX, middle, middle + 60));

  std::string newLine;
  ASSERT_TRUE(viewer->waitForPrefix("New Isovalue= ", newLine, 5000)) << transcript();
  double value = 0;
  char rest = 0;
  ASSERT_EQ(std::sscanf(newLine.c_str(), "New Isovalue= %lf%c", &value, &rest), 1) << newLine;
  char text[64];
  std::snprintf(text, sizeof text, "%lg", value);
  const std::string valueText = text;
  std::string sendingLine;
  ASSERT_TRUE(viewer->nextLine(sendingLine, 2000));
  EXPECT_EQ(sendingLine, "sending command[morvath][kelmora::phi[0]][" + valueText + "]");

  // The data range the slider had: every range the viewer reported before the release.
  float rangeMin = 1e30f, rangeMax = -1e30f;
  for (const std::string& line : viewer->seen()) {
    VertexName seen;
    if (!parseNameLine(line, seen)) continue;
    rangeMin = std::min(rangeMin, seen.rangeMin);
    rangeMax = std::max(rangeMax, seen.rangeMax);
  }
  EXPECT_LT(value, 0.5);
  EXPECT_GE(value, rangeMin - 0.005) << "data range " << rangeMin << ":" << rangeMax;
  EXPECT_LE(value, rangeMax + 0.005) << "data range " << rangeMin << ":" << rangeMax;

  // The simulation received one whole 192-byte command and computes at the new value from then on.
  ASSERT_TRUE(sim->waitForLine("received command [morvath][kelmora::phi[0]][" + valueText + "]", 5000))
      << transcript();
  std::string line;
  ASSERT_TRUE(sim->nextLine(line, 2000));
  EXPECT_EQ(line, "new isovalue " + valueText);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sim->waitForPrefix("sent frame ", line, 5000)) << transcript();
    EXPECT_NE(line.find(" iso=" + valueText + " points="), std::string::npos) << line;
  }
  EXPECT_EQ(std::count_if(sim->seen().begin(), sim->seen().end(),
                          [](const std::string& l) { return l.rfind("received command ", 0) == 0; }),
            1);

  // The viewer's surfaces follow: once a vertex array carries the new value, the later ones do too.
  const std::string newName = "Name=[vertices iso=" + valueText + " range=";
  ASSERT_TRUE(viewer->waitForPrefix(newName, line, 15000)) << transcript();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(viewer->waitForPrefix("Name=[", line, 5000)) << transcript();
    EXPECT_EQ(line.compare(0, newName.size(), newName), 0) << line;
  }
}

}  // namespace
}  // namespace e2e
