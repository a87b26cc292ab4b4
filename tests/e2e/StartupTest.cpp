// The viewer started against the running simulation: its first lines report the options and
// both connections, then every vertex array the simulation streams is reported as it arrives.
#include "ViewerSession.h"

#include <cstdio>
#include <string>

namespace e2e {
namespace {

struct SentFrame {
  long number = 0;
  std::string iso;
  long points = 0;
  long triangles = 0;
};

// "sent frame N iso=I points=P triangles=T" as the simulation prints it.
bool parseSentFrame(const std::string& line, SentFrame& frame) {
  char iso[64] = "";
  char rest = 0;
  if (std::sscanf(line.c_str(), "sent frame %ld iso=%63s points=%ld triangles=%ld%c", &frame.number, iso,
                  &frame.points, &frame.triangles, &rest) != 4)
    return false;
  frame.iso = iso;
  return true;
}

TEST_F(ViewerSession, StartupLinesThenOneNameAndCountPerStreamedVertexArray) {
  ASSERT_NO_FATAL_FAILURE(startSimulation());
  ASSERT_NO_FATAL_FAILURE(startViewer(simCommandPort, simDataPort));
  ASSERT_NO_FATAL_FAILURE(expectStartupLines(true));

  // The viewer reads the frames in the order the simulation sent them, so its k-th vertex
  // array is the simulation's frame k; nothing else is printed in between.
  for (long k = 1; k <= 3; ++k) {
    std::string nameLine, gotLine, sentLine;
    ASSERT_TRUE(viewer->nextLine(nameLine, 15000)) << transcript();
    ASSERT_TRUE(viewer->nextLine(gotLine, 5000)) << transcript();
    ASSERT_TRUE(sim->waitForPrefix("sent frame " + std::to_string(k) + " ", sentLine, 5000)) << transcript();
    SentFrame sent;
    ASSERT_TRUE(parseSentFrame(sentLine, sent)) << sentLine;

    VertexName vertex;
    ASSERT_TRUE(parseNameLine(nameLine, vertex)) << nameLine;
    EXPECT_EQ(vertex.name.compare(0, 13 + sent.iso.size() + 7, "vertices iso=" + sent.iso + " range="), 0)
        << nameLine << " / " << sentLine;
    EXPECT_LE(vertex.rangeMin, vertex.iso);
    EXPECT_GE(vertex.rangeMax, vertex.iso);
    EXPECT_EQ(gotLine, "Got " + std::to_string(3 * sent.points) + " elements with name [" + vertex.name + "]");
  }
}

}  // namespace
}  // namespace e2e
