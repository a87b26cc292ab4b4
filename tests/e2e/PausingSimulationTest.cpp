// A simulation that pauses in the middle of an array (stopped in a debugger, slowed by the
// network, or writing a header and then computing the payload) must not freeze the viewer: a
// release of the isovalue slider is answered while it pauses, and the array still arrives whole
// once it goes on. The simulation here is the test itself, writing chosen bytes on both
// connections.
#include "ViewerSession.h"

#include "ChannelPeers.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace e2e {
namespace {

using channeltest::bigEndian;
using channeltest::Bytes;
using channeltest::concat;
using channeltest::unit;

constexpr int kTypeFloat = 4;
constexpr int kTypeInt32 = 2;

Bytes floats(const std::vector<float>& values) {
  Bytes out;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes word = bigEndian(bits, 4);
    out.insert(out.end(), word.begin(), word.end());
  }
  return out;
}

// The connectivity of a three-point surface: its one triangle.
Bytes oneTriangle() {
  return concat({bigEndian(0, 4), bigEndian(1, 4), bigEndian(2, 4)});
}

// A triangle away from the view's centre, and one over the centre.
const std::vector<float> kCornerTriangle{-0.5f, 0.2f, 0.f, -0.2f, 0.2f, 0.f, -0.35f, 0.45f, 0.f};
const std::vector<float> kCentreTriangle{-0.8f, -0.7f, 0.f, 0.8f, -0.7f, 0.f, 0.f, 0.8f, 0.f};

bool centreLit(const Image& view) {
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      if (!lit(view.at(view.width / 2 + dx, view.height / 2 + dy))) return false;
  return true;
}

// Before its first draw the view shows the panel's grey, which counts as lit: a dark centre is
// drawn by VTK.
bool centreDark(const Image& view) {
  return !lit(view.at(view.width / 2, view.height / 2));
}

class PausingSimulation : public ViewerSession {
protected:
  void TearDown() override {
    ViewerSession::TearDown();
    if (dataFd >= 0) close(dataFd);
    if (commandFd >= 0) close(commandFd);
  }

  // The viewer connected to the test's own data and command ports.
  void startViewerOnPeers() {
    ASSERT_GT(dataPeer.port(), 0);
    ASSERT_GT(commandPeer.port(), 0);
    ASSERT_NO_FATAL_FAILURE(startViewer(commandPeer.port(), dataPeer.port()));
    commandFd = commandPeer.acceptOne(10000);
    ASSERT_GE(commandFd, 0) << "the viewer did not connect to the command port";
    dataFd = dataPeer.acceptOne(10000);
    ASSERT_GE(dataFd, 0) << "the viewer did not connect to the data port";
    ASSERT_NO_FATAL_FAILURE(expectStartupLines(true));
    ASSERT_NO_FATAL_FAILURE(findPanel());
  }

  void send(const Bytes& bytes) { ASSERT_TRUE(testsupport::writeAll(dataFd, bytes.data(), bytes.size())); }

  testsupport::Listener dataPeer;
  testsupport::Listener commandPeer;
  int dataFd = -1;
  int commandFd = -1;
};

TEST_F(PausingSimulation, ReleaseIsAnsweredWhileTheArrayWaitsAndTheArrayArrivesWholeAfterwards) {
  ASSERT_NO_FATAL_FAILURE(startViewerOnPeers());
  Image view;
  ASSERT_TRUE(waitForView(rendered, 15000, view)) << "the cone was never drawn";
  ASSERT_TRUE(centreLit(view)) << "the cone covers the centre";

  // A first surface, whole: the slider follows the data from now on, and the centre goes dark.
  const std::string firstName = "vertices iso=0.5 range=0:1";
  send(concat({unit(9, kTypeFloat, firstName, floats(kCornerTriangle)),
               unit(3, kTypeInt32, "connectivity", oneTriangle())}));
  ASSERT_TRUE(viewer->waitForLine("Got 9 elements with name [" + firstName + "]", 10000)) << transcript();
  ASSERT_TRUE(waitForView(centreDark, 10000, view)) << "the first surface did not replace the cone";

  // The next vertex array's header, then a pause before its payload. A few timer runs pass, so
  // the viewer has read the header before the slider is touched.
  const std::string secondName = "vertices iso=0.5 range=0:1 second";
  send(unit(9, kTypeFloat, secondName));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const int middle = (kTrackTop + kTrackBottom) / 2;
  ASSERT_TRUE(dragVertically(panel, kIsoSliderX, middle, middle + 50));
  // dragVertically returns a tenth of a second after the release.
  std::string shown;
  ASSERT_TRUE(viewer->waitForPrefix("New Isovalue= ", shown, 900))
      << "the release was not answered while the simulation paused\n" << transcript();
  double value = 0;
  ASSERT_EQ(std::sscanf(shown.c_str(), "New Isovalue= %lf", &value), 1) << shown;
  char text[64];
  std::snprintf(text, sizeof text, "%lg", value);
  std::string sending;
  ASSERT_TRUE(viewer->nextLine(sending, 1000)) << transcript();
  EXPECT_EQ(sending, std::string("sending command[morvath][kelmora::phi[0]][") + text + "]");

  const Bytes command = testsupport::readExactly(commandFd, 192, 1000);
  ASSERT_EQ(command.size(), 192u) << "no whole command reached the simulation";
  EXPECT_STREQ(reinterpret_cast<const char*>(command.data()), "morvath");
  EXPECT_STREQ(reinterpret_cast<const char*>(command.data() + 64), "kelmora::phi[0]");
  EXPECT_STREQ(reinterpret_cast<const char*>(command.data() + 128), text);

  // The simulation goes on: the payload, then the connectivity. The array arrives whole and the
  // new surface covers the centre.
  send(floats(kCentreTriangle));
  send(unit(3, kTypeInt32, "connectivity", oneTriangle()));
  ASSERT_TRUE(viewer->waitForLine("Name=[" + secondName + "]", 10000)) << transcript();
  std::string got;
  ASSERT_TRUE(viewer->nextLine(got, 2000)) << transcript();
  EXPECT_EQ(got, "Got 9 elements with name [" + secondName + "]");
  EXPECT_TRUE(waitForView(centreLit, 10000, view)) << "the second surface is not shown";
}

}  // namespace
}  // namespace e2e
