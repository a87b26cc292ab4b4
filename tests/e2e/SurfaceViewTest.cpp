// What the 3-D view shows: the cone until a surface arrives, then the simulation's surface, in
// the colour the sliders give it.
#include "ViewerSession.h"

namespace e2e {
namespace {

constexpr size_t kViewPixels = static_cast<size_t>(kViewSize) * kViewSize;

TEST_F(ViewerSession, StreamedSurfaceReplacesTheCone) {
  // The cone, as a viewer that never receives data shows it.
  ASSERT_NO_FATAL_FAILURE(startViewerWithoutSimulation());
  Image cone;
  ASSERT_TRUE(waitForView(rendered, 15000, cone)) << "lit pixels: " << countLit(litMask(cone));
  const std::vector<bool> coneMask = litMask(cone);
  stopPrograms();

  ASSERT_NO_FATAL_FAILURE(startSimulation());
  ASSERT_NO_FATAL_FAILURE(startViewer(simCommandPort, simDataPort));
  ASSERT_NO_FATAL_FAILURE(findPanel());
  // A second vertex array is read only after the first connectivity array rebuilt the surface.
  VertexName vertex;
  ASSERT_TRUE(nextVertexName(vertex)) << transcript();
  ASSERT_TRUE(nextVertexName(vertex)) << transcript();

  // The surface covers a different part of the view than the cone, by a tenth of it at least.
  Image surface;
  auto differsFromCone = [&](const Image& view) {
    return rendered(view) && countDifferent(litMask(view), coneMask) >= kViewPixels / 10;
  };
  EXPECT_TRUE(waitForView(differsFromCone, 10000, surface))
      << "lit: " << countLit(litMask(surface)) << ", cone lit: " << countLit(coneMask)
      << ", differing: " << countDifferent(litMask(surface), coneMask);
}

TEST_F(ViewerSession, RedSliderAtHalfTintsTheSurface) {
  ASSERT_NO_FATAL_FAILURE(startSimulation());
  ASSERT_NO_FATAL_FAILURE(startViewer(simCommandPort, simDataPort));
  ASSERT_NO_FATAL_FAILURE(findPanel());
  VertexName vertex;
  ASSERT_TRUE(nextVertexName(vertex)) << transcript();
  ASSERT_TRUE(nextVertexName(vertex)) << transcript();

  // A white surface under white light is grey wherever it is lit.
  Image before;
  ASSERT_TRUE(waitForView(rendered, 10000, before));
  ChannelMeans grey = litMeans(before);
  EXPECT_NEAR(grey.red, grey.green, 2.0);
  EXPECT_NEAR(grey.blue, grey.green, 2.0);

  // The knob of a slider at 1.0 sits at the top of its track; half the track below is 0.5.
  const int knobY = kTrackTop + 5;
  ASSERT_TRUE(dragVertically(panel, kRedSliderX, knobY, knobY + (kTrackBottom - kTrackTop) / 2));

  // The colour becomes (0.5, 1, 1): red about half of green, green and blue alike.
  auto tinted = [](const Image& view) {
    ChannelMeans m = litMeans(view);
    return rendered(view) && m.red < 0.7 * m.green;
  };
  Image after;
  EXPECT_TRUE(waitForView(tinted, 10000, after));
  ChannelMeans cyan = litMeans(after);
  ASSERT_GT(cyan.green, 0.0);
  EXPECT_NEAR(cyan.red / cyan.green, 0.5, 0.1) << cyan.red << " " << cyan.green << " " << cyan.blue;
  EXPECT_NEAR(cyan.blue, cyan.green, 2.0);
  EXPECT_GE(cyan.pixels, kMinLitPixels);
}

}  // namespace
}  // namespace e2e
