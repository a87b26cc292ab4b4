// The viewer's own start-up, poll timer and isovalue callback in this process, connected to a
// real surfsteer-sim that is killed in mid-run. Afterwards every release of the isovalue slider
// is still answered with its two lines, the dead command connection makes Send give -1 without
// a word, and the data connection's end is met in silence.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkConeSource.h>
#include <vtkPolyData.h>

#include "ChildProcess.h"
#include "CommandSender.h"
#include "DataReceiver.h"
#include "FaultProcess.h"
#include "Fl_vtk_Window.h"
#include "SurfaceUpdate.h"
#include "TestSupport.h"
#include "Viewer.h"
#include "ViewerState.h"

#include <FL/Fl.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

namespace {

using testsupport::CaptureOutput;
using testsupport::lines;

struct Printed {
  std::string out, err;
};

class ViewerLosesSimulation : public ::testing::Test {
protected:
  void SetUp() override {
    static char program[] = "surfsteer-faults";
    static char* argv[] = {program, nullptr};
    sim = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
        SURFSTEER_SIM_PATH, "--data-port", "0", "--command-port", "0", "--grid", "12", "--rate", "3",
        "--quiet"});
    std::string line;
    ASSERT_TRUE(sim->nextLine(line, 10000));
    int dataPort = 0, commandPort = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "listening data=%d command=%d", &dataPort, &commandPort), 2) << line;

    ViewerState& s = viewerState;
    {
      CaptureOutput quiet;  // the connect lines are the channels' tests' business
      s.sender = new CommandSender("127.0.0.1", commandPort, false);
      s.receiver = new DataReceiver("127.0.0.1", dataPort);
    }
    ASSERT_TRUE(s.sender->isAlive());
    ASSERT_TRUE(s.receiver->isAlive());
    s.isoMin = -1;
    s.isoMax = 1;
    s.isoValue = 0;
    s.rangeState = ViewerState::NoDataYet;
    buildPipeline(s);
    panel = showControlPanel(s, argv);
    Fl::add_timeout(0.1, pollData);
  }

  void TearDown() override {
    Fl::remove_timeout(pollData);
    CaptureOutput quiet;
    if (panel) panel->hide();
    delete viewerState.receiver;
    viewerState.receiver = nullptr;
    delete viewerState.sender;
    viewerState.sender = nullptr;
  }

  // Runs the event loop, and so the poll timer, for the given time.
  Printed run(std::chrono::milliseconds time) {
    CaptureOutput capture;
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
    return {capture.out(), capture.err()};
  }

  Printed release(double value) {
    isoSlider->value(value);
    CaptureOutput capture;
    isoSlider->do_callback();
    return {capture.out(), capture.err()};
  }

  static std::vector<std::string> answer(const char* shown, const char* sent) {
    return {std::string("New Isovalue= ") + shown,
            std::string("sending command[morvath][kelmora::phi[0]][") + sent + "]"};
  }

  std::unique_ptr<testsupport::ChildProcess> sim;
  Fl_Window* panel = nullptr;
};

TEST_F(ViewerLosesSimulation, EveryLaterReleaseIsAnsweredAndSendGivesMinusOneSilently) {
  // Surfaces arrive and are built while the simulation runs.
  int vertexArrays = 0;
  vtkPolyData* surface = viewerState.cone->GetOutput();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Stop between two surfaces: no vertex array waits for its triangles, so the last arrays
  // received are the ones shown.
  while ((vertexArrays < 3 || viewerState.vertices) && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& l : lines(run(std::chrono::milliseconds(200)).out))
      vertexArrays += l.compare(0, 4, "Got ") == 0;
  }
  ASSERT_GE(vertexArrays, 3);
  ASSERT_EQ(viewerState.vertices, nullptr);
  // The received surface replaced the cone (41 points, a 40-sided base and 40 triangles).
  ASSERT_GT(viewerState.triangleCount, 0);
  EXPECT_EQ(surface->GetNumberOfPoints(), viewerState.pointCount);
  EXPECT_EQ(surface->GetNumberOfPolys(), viewerState.triangleCount);
  EXPECT_EQ(surface->GetPolys()->GetMaxCellSize(), 3);

  // A command while the simulation is there reaches it.
  Printed before = release(0.25);
  EXPECT_EQ(lines(before.out), answer("0.250000", "0.25"));
  std::string line;
  ASSERT_TRUE(sim->waitForPrefix("received command [morvath][kelmora::phi[0]][0.25]", line, 5000));

  // The simulation vanishes without a goodbye.
  sim->signal(SIGKILL);
  int status = sim->waitExit(5000);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Whatever was still on its way is taken; then the ended stream is met in silence.
  run(std::chrono::milliseconds(1500));
  Printed idle = run(std::chrono::milliseconds(1000));
  EXPECT_EQ(idle.out, "");
  EXPECT_EQ(idle.err, "");

  struct Release {
    double value;
    const char* shown;
    const char* sent;
  };
  const Release releases[] = {{0.1, "0.100000", "0.1"}, {0.9, "0.900000", "0.9"},
                              {0.3, "0.300000", "0.3"}, {0.75, "0.750000", "0.75"}};
  for (const Release& r : releases) {
    Printed printed = release(r.value);
    EXPECT_EQ(lines(printed.out), answer(r.shown, r.sent)) << r.value;
    EXPECT_EQ(printed.err, "") << r.value;
    Printed between = run(std::chrono::milliseconds(300));
    EXPECT_EQ(between.out + between.err, "") << r.value;
  }

  // By now the system knows the peer is gone: the write fails, and Send says nothing about it.
  CommandRecord record("morvath", "kelmora::phi[0]", "0.5");
  int result = 0;
  Printed sent;
  {
    CaptureOutput capture;
    result = viewerState.sender->Send(&record);
    sent = {capture.out(), capture.err()};
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sent.out, "sending command[morvath][kelmora::phi[0]][0.5]\n");
  EXPECT_EQ(sent.err, "");
  // Neither channel is torn down by the loss: both keep their ports.
  EXPECT_TRUE(viewerState.sender->isAlive());
  EXPECT_TRUE(viewerState.receiver->isAlive());
}

}  // namespace
