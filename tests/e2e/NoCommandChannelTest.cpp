// The viewer without a simulation on its command port and with a data peer that never sends:
// it reports the missing command channel, keeps showing the cone, and says so on every release
// of the isovalue slider.
#include "ViewerSession.h"

namespace e2e {
namespace {

TEST_F(ViewerSession, WithoutCommandChannelTheConeStaysAndReleasesAreReported) {
  ASSERT_NO_FATAL_FAILURE(startViewerWithoutSimulation());
  ASSERT_NO_FATAL_FAILURE(expectStartupLines(false));

  Image cone;
  EXPECT_TRUE(waitForView(rendered, 15000, cone)) << "lit pixels: " << countLit(litMask(cone));

  // No empty line follows the failure report: the next line is the first release's.
  const int middle = (kTrackTop + kTrackBottom) / 2;
  std::string line;
  ASSERT_TRUE(dragVertically(panel, kIsoSliderX, middle, middle + 40));
  ASSERT_TRUE(viewer->nextLine(line, 5000)) << transcript();
  EXPECT_EQ(line, "No Command Interface!!!!!!!!!!");
  ASSERT_TRUE(dragVertically(panel, kIsoSliderX, middle + 40, middle - 40));
  ASSERT_TRUE(viewer->nextLine(line, 5000)) << transcript();
  EXPECT_EQ(line, "No Command Interface!!!!!!!!!!");
}

}  // namespace
}  // namespace e2e
