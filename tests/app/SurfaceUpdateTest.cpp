/*
 * Tests how the viewer turns received arrays into the drawn surface, through fixture helpers that
 * deliver an array and return what the viewer printed. A float array is held as pending vertices.
 * While the range follows the data, the array's name can carry iso= and range= numbers that set
 * the isovalue slider. An integer array that follows becomes the triangle connectivity: it
 * replaces the cone source's output and clears both pending buffers. Releasing the isovalue slider
 * sends a command record to a connected peer and keeps the next two vertex arrays from moving the
 * slider.
 */
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkConeSource.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <cstring>

#include "CommandSender.h"
#include "ViewerFixture.h"
#include "ViewerState.h"

#include <FL/Fl_Value_Slider.H>

namespace viewertest {
namespace {

// A tetrahedron: 12 floats are four x,y,z points, and 12 indices are its four faces.
const std::vector<float> tetraPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::vector<int32_t> tetraTriangles = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};

// The polydata at the head of the pipeline; received connectivity replaces its contents.
vtkPolyData* sourceOutput() { return viewerState.cone->GetOutput(); }

using SurfaceUpdate = ViewerTest;

// A poll with nothing waiting prints nothing and leaves the state at NoDataYet.
TEST_F(SurfaceUpdate, NothingArrivedPrintsAndChangesNothing) {
  EXPECT_EQ(pollOnce(), "");
  EXPECT_EQ(viewerState.rangeState, ViewerState::NoDataYet);
  EXPECT_EQ(viewerState.vertices, nullptr);
}

// range=0:2 puts 2 at the top and 0 at the bottom. 12 elements divided by 3 gives 4 points.
// Element 3, the second point's x, reading 1.0 shows the payload was converted to host byte order.
TEST_F(SurfaceUpdate, FirstVertexArraySetsSliderFromItsName) {
  const char* name = "v iso=0.5 range=0:2";
  EXPECT_EQ(deliver(floatArray(name, tetraPoints)),
            "Name=[v iso=0.5 range=0:2]\nGot 12 elements with name [v iso=0.5 range=0:2]\n");
  EXPECT_EQ(viewerState.rangeState, ViewerState::FollowingData);
  EXPECT_DOUBLE_EQ(isoSlider->minimum(), 2.0);  // top
  EXPECT_DOUBLE_EQ(isoSlider->maximum(), 0.0);  // bottom
  EXPECT_DOUBLE_EQ(isoSlider->value(), 0.5);
  EXPECT_EQ(viewerState.pointCount, 4);
  ASSERT_NE(viewerState.vertices, nullptr);
  EXPECT_FLOAT_EQ(viewerState.vertices[3], 1.0f);  // host order
}

// Each bound only moves outward: 0.5:1.5 leaves 0..2 as it is, and -1:1 lowers the bottom to -1
// while the top stays at 2.
TEST_F(SurfaceUpdate, LaterRangesOnlyWiden) {
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  deliver(floatArray("v iso=0.5 range=0.5:1.5", tetraPoints));
  EXPECT_FLOAT_EQ(viewerState.isoMin, 0.0f);
  EXPECT_FLOAT_EQ(viewerState.isoMax, 2.0f);
  deliver(floatArray("v iso=0.5 range=-1:1", tetraPoints));
  EXPECT_DOUBLE_EQ(isoSlider->minimum(), 2.0);
  EXPECT_DOUBLE_EQ(isoSlider->maximum(), -1.0);
}

TEST_F(SurfaceUpdate, SameIsovalueLeavesTheUsersValue) {
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  isoSlider->value(1.25);
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  EXPECT_DOUBLE_EQ(isoSlider->value(), 1.25);
  deliver(floatArray("v iso=0.75 range=0:2", tetraPoints));
  EXPECT_DOUBLE_EQ(isoSlider->value(), 0.75);
  EXPECT_EQ(viewerState.valueChanged, 0);
}

// Vertices followed by connectivity print nothing, free both pending buffers and keep the counts.
TEST_F(SurfaceUpdate, ConnectivityReplacesTheConeWithTheReceivedTriangles) {
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  EXPECT_EQ(deliver(intArray("connectivity", tetraTriangles)), "");
  EXPECT_EQ(viewerState.vertices, nullptr);
  EXPECT_EQ(viewerState.connectivity, nullptr);
  EXPECT_EQ(viewerState.pointCount, 4);
  EXPECT_EQ(viewerState.triangleCount, 4);
  EXPECT_EQ(sourceOutput()->GetNumberOfPoints(), 4);
  EXPECT_EQ(sourceOutput()->GetNumberOfPolys(), 4);
  // What the mapper draws follows the new surface, not the cone.
  viewerState.normals->Update();
  EXPECT_EQ(viewerState.normals->GetOutput()->GetNumberOfPoints(), 4);

  // The next pair replaces that surface in turn.
  deliver(floatArray("v iso=0.5 range=0:2", {0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // This integer array is named differently but is still taken as connectivity.
  deliver(intArray("c", {0, 1, 2}));
  EXPECT_EQ(sourceOutput()->GetNumberOfPoints(), 3);
  EXPECT_EQ(sourceOutput()->GetNumberOfPolys(), 1);
}

// Only the latest pending array is used: 3 points, with point 1 at x=2 from the second array.
TEST_F(SurfaceUpdate, SecondVertexArrayReplacesThePendingOne) {
  deliver(floatArray("v iso=0.5 range=0:2", {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}));
  deliver(floatArray("v iso=0.5 range=0:2", {0, 0, 0, 2, 0, 0, 0, 2, 0}));
  deliver(intArray("c", {0, 1, 2}));
  EXPECT_EQ(sourceOutput()->GetNumberOfPoints(), 3);
  double p[3];
  sourceOutput()->GetPoint(1, p);
  EXPECT_DOUBLE_EQ(p[0], 2.0);
}

// 10 elements divided by 3 gives 3 points; the leftover element is dropped.
TEST_F(SurfaceUpdate, TenElementsGiveThreePoints) {
  deliver(floatArray("v iso=0.5 range=0:2", std::vector<float>(10, 0.5f)));
  EXPECT_EQ(viewerState.pointCount, 3);
}

// A float array that is not taken as vertices is only reported, and the pending buffer stays the
// same one.
TEST_F(SurfaceUpdate, OtherArraysAreDiscardedAndLeaveThePendingVertices) {
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  float* pending = viewerState.vertices;
  EXPECT_EQ(deliver(floatArray("scalars", {1, 2})), "Got 2 elements with name [scalars]\n");
  EXPECT_EQ(viewerState.vertices, pending);
}

// In FixedRange no Name= line is printed, and the slider keeps its 5..2 range and its value of 3.
TEST_F(SurfaceUpdate, FixedRangeNeverReadsNamesNorMovesTheSlider) {
  viewerState.rangeState = ViewerState::FixedRange;
  isoSlider->range(5, 2);
  isoSlider->value(3);
  EXPECT_EQ(deliver(floatArray("vertices", tetraPoints)), "Got 12 elements with name [vertices]\n");
  EXPECT_DOUBLE_EQ(isoSlider->minimum(), 5.0);
  EXPECT_DOUBLE_EQ(isoSlider->value(), 3.0);
  EXPECT_EQ(viewerState.rangeState, ViewerState::FixedRange);
}

// The fixture starts at isoValue 0 with range -1..1, so any field that is absent or can't be read
// keeps that start.
struct NameCase {
  const char* name;
  float isoValue, isoMin, isoMax;  // starting from 0, -1, 1
};

class NamesWithoutNumbers : public ViewerTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NamesWithoutNumbers, TakeOnlyTheNumbersThatWereRead) {
  const NameCase& c = GetParam();
  EXPECT_EQ(deliver(floatArray(c.name, tetraPoints)),
            std::string("Name=[") + c.name + "]\nGot 12 elements with name [" + c.name + "]\n");
  EXPECT_FLOAT_EQ(viewerState.isoValue, c.isoValue);
  EXPECT_FLOAT_EQ(viewerState.isoMin, c.isoMin);
  EXPECT_FLOAT_EQ(viewerState.isoMax, c.isoMax);
  EXPECT_EQ(viewerState.rangeState, ViewerState::FollowingData);
}

// With range=3 only the lower bound is read, leaving 3 above the old upper bound of 1. With an
// empty iso=, the value stays 0 but the range is still read.
INSTANTIATE_TEST_SUITE_P(SurfaceUpdate, NamesWithoutNumbers,
                         ::testing::Values(NameCase{"vertices", 0, -1, 1},
                                           NameCase{"v iso=0.25", 0.25f, -1, 1},
                                           NameCase{"v iso=0.25 range=3", 0.25f, 3, 1},
                                           NameCase{"v iso=x range=y", 0, -1, 1},
                                           NameCase{"v iso= range=-2:4", 0, -2, 4},
                                           NameCase{"v=", 0, -1, 1}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // The names hold spaces and symbols that GoogleTest does not accept in
                           // test names, so each case is named by its index.
                           return "case" + std::to_string(info.index);
                         });

// The first pair used up the pending vertices. The second connectivity finds none, and the
// unchanged MTime shows the output was never touched.
TEST_F(SurfaceUpdate, ConnectivityWithoutPendingVerticesIsDropped) {
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  deliver(intArray("c", tetraTriangles));
  vtkMTimeType before = sourceOutput()->GetMTime();
  EXPECT_EQ(deliver(intArray("c", {0, 1, 2})), "");
  EXPECT_EQ(sourceOutput()->GetMTime(), before);
  EXPECT_EQ(sourceOutput()->GetNumberOfPolys(), 4);
}

TEST_F(SurfaceUpdate, TrianglesNamingMissingPointsNeverReachThePipeline) {
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  // Of five triangles, only 0,1,2 and 1,2,3 are kept. Index 4 is past the four points, -1 is
  // negative, and 2147483647 is out of range.
  deliver(intArray("c", {0, 1, 2, 0, 1, 4, -1, 2, 3, 1, 2, 3, 2147483647, 0, 0}));
  EXPECT_EQ(sourceOutput()->GetNumberOfPolys(), 2);
  viewerState.normals->Update();
  EXPECT_EQ(viewerState.normals->GetOutput()->GetNumberOfPoints(), 4);
}

TEST_F(SurfaceUpdate, NarrowElementsAreNeverReadPastThePayload) {
  // 12 one-byte elements hold three 4-byte values: one point, not four.
  std::vector<unsigned char> bytes(12, 0);
  // Type code 0 stands for one-byte elements here.
  deliver(namedArray("v iso=0.5 range=0:2", 0, 12, bytes));
  EXPECT_EQ(viewerState.pointCount, 1);
  // An undefined type code has no payload at all.
  deliver(namedArray("v iso=0.5 range=0:2", 9, 30, {}));
  EXPECT_EQ(viewerState.pointCount, 0);
  // The zero-point vertex array still pending leaves the source with no points after this
  // connectivity.
  deliver(namedArray("c", 0, 6, std::vector<unsigned char>(6, 0)));
  EXPECT_EQ(sourceOutput()->GetNumberOfPoints(), 0);
}

TEST_F(SurfaceUpdate, CommandKeepsTheNextTwoVertexArraysFromMovingTheSlider) {
  connectCommandPeer();
  deliver(floatArray("v iso=0.5 range=0:2", tetraPoints));
  // A release sets the countdown to 2, and each vertex array that follows lowers it by one.
  releaseIsoSlider(1.0);
  EXPECT_EQ(viewerState.commandCountdown, 2);
  deliver(floatArray("v iso=0.7 range=0:3", tetraPoints));
  EXPECT_DOUBLE_EQ(isoSlider->value(), 1.0);
  EXPECT_DOUBLE_EQ(isoSlider->minimum(), 3.0);  // the range still widens
  deliver(floatArray("v iso=0.8 range=0:3", tetraPoints));
  EXPECT_DOUBLE_EQ(isoSlider->value(), 1.0);
  EXPECT_EQ(viewerState.commandCountdown, 0);
  deliver(floatArray("v iso=0.9 range=0:3", tetraPoints));
  // The slider stores the float 0.9, so the comparison is against 0.9f widened to double.
  EXPECT_DOUBLE_EQ(isoSlider->value(), 0.9f);
}

using IsoSlider = ViewerTest;

TEST_F(IsoSlider, ReleaseSendsTheValueAsACommand) {
  connectCommandPeer();
  deliver(floatArray("v iso=0.5 range=-1:1", tetraPoints));
  EXPECT_EQ(releaseIsoSlider(0.25),
            "New Isovalue= 0.250000\nsending command[morvath][kelmora::phi[0]][0.25]\n");
  auto records = commandsReceived(1);
  ASSERT_EQ(records.size(), 1u);
  // The record holds zero-terminated strings at offsets 0, 64 and 128. The printed message shows
  // the value with %f, while the record carries the short form.
  const char* r = reinterpret_cast<const char*>(records[0].data());
  EXPECT_STREQ(r, "morvath");
  EXPECT_STREQ(r + 64, "kelmora::phi[0]");
  EXPECT_STREQ(r + 128, "0.25");
  // The value sent by the user does not overwrite the isovalue that came from the data.
  EXPECT_EQ(viewerState.isoValue, 0.5f);  // the user's value is not taken as the data's
}

// In NoDataYet a release prints nothing, sends nothing and leaves the countdown at 0.
TEST_F(IsoSlider, BeforeAnyDataNothingIsSent) {
  connectCommandPeer();
  EXPECT_EQ(releaseIsoSlider(0.25), "");
  EXPECT_TRUE(commandsReceived(1).empty());
  EXPECT_EQ(viewerState.commandCountdown, 0);
}

// FixedRange sends a command even before any data has arrived.
TEST_F(IsoSlider, FixedRangeSendsBeforeAnyData) {
  connectCommandPeer();
  viewerState.rangeState = ViewerState::FixedRange;
  EXPECT_EQ(releaseIsoSlider(3),
            "New Isovalue= 3.000000\nsending command[morvath][kelmora::phi[0]][3]\n");
  EXPECT_EQ(commandsReceived(1).size(), 1u);
}

TEST_F(IsoSlider, CommandChannelDownIsReportedInEveryState) {
  // Captures the sender's output while it fails to connect to the closed port, so that output
  // stays out of the checks below.
  testsupport::CaptureOutput quiet;
  int port = testsupport::closedPort();
  viewerState.sender = new CommandSender("127.0.0.1", port, false);
  quiet.stop();
  // The missing channel is reported before the state is checked, in NoDataYet here and in
  // FollowingData below.
  EXPECT_EQ(releaseIsoSlider(0.25), "No Command Interface!!!!!!!!!!\n");
  viewerState.rangeState = ViewerState::FollowingData;
  EXPECT_EQ(releaseIsoSlider(0.5), "No Command Interface!!!!!!!!!!\n");
}

}  // namespace
}  // namespace viewertest
