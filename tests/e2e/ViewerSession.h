// A fixture that runs the real viewer against the real stand-in simulation (or against a data
// peer that stays silent) on the test's X server, follows both programs' standard output and
// drives and photographs the viewer's panel window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"
#include "TestSupport.h"

namespace e2e {

// Where the panel puts things, in panel-window coordinates.
constexpr int kViewX = 5;
constexpr int kViewY = 5;
constexpr int kViewSize = 300;
constexpr int kIsoSliderX = 337;  // middle of the "val" slider (x 325, width 25)
constexpr int kRedSliderX = 367;  // middle of the "R" slider (x 355, width 25)
// The track of a value slider, below its 25-pixel value box and inside its 2-pixel frame.
constexpr int kTrackTop = 67;
constexpr int kTrackBottom = 313;

// One "Name=[...]" line of the viewer: the vertex array's name and what it carries.
struct VertexName {
  std::string name;
  float iso = 0, rangeMin = 0, rangeMax = 0;
};
// Reads "Name=[vertices iso=I range=A:B]"; false for any other line.
bool parseNameLine(const std::string& line, VertexName& vertex);

class ViewerSession : public ::testing::Test {
protected:
  void TearDown() override { stopPrograms(); }
  // Stops the viewer, then the simulation, and closes the silent peer's connection.
  void stopPrograms();

  // surfsteer-sim on kernel-chosen ports, small and fast enough for the viewer to keep up.
  void startSimulation(const std::vector<std::string>& extra = {});
  // surfsteer connected to 127.0.0.1 on the given ports.
  void startViewer(int commandPort, int dataPort);
  // The viewer with its data connection to a peer that accepts it and sends nothing, and its
  // command port one that nobody listens on; its panel found and the cone drawn.
  void startViewerWithoutSimulation();
  // Reads the viewer's first lines, up to both connection reports, and compares them whole.
  void expectStartupLines(bool commandUp);
  // Finds the viewer's panel window (its title is the program name).
  void findPanel();

  // The 3-D view's part of a photograph of the panel.
  bool photographView(Image& view);
  // Photographs the view until the condition holds or the time is up; the last photograph is
  // kept in `view` either way.
  bool waitForView(const std::function<bool(const Image&)>& condition, int timeoutMs, Image& view);
  // Reads the viewer's output up to its next "Name=[...]" line.
  bool nextVertexName(VertexName& vertex, int timeoutMs = 10000);

  // Everything both programs printed, for failure messages.
  std::string transcript() const;

  std::unique_ptr<testsupport::ChildProcess> sim;
  std::unique_ptr<testsupport::ChildProcess> viewer;
  std::unique_ptr<testsupport::Listener> silentPeer;
  int silentPeerFd = -1;
  int simDataPort = -1, simCommandPort = -1;
  int viewerCommandPort = -1, viewerDataPort = -1;
  unsigned long panel = 0;
};

// A lit area that is a real picture, not a few stray pixels: a twentieth of the view.
constexpr size_t kMinLitPixels = kViewSize * kViewSize / 20;

// The view has been drawn by VTK: an object lit on the black background, each on a twentieth of
// the view at least. Before its first draw the view shows the panel's grey, which is all "lit".
bool rendered(const Image& view);

}  // namespace e2e
