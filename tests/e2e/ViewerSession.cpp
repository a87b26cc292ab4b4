/*
 * Carries out the fixture's steps: each program runs as a child process whose standard output is
 * read line by line, and the viewer's panel is found and photographed. startSimulation fills
 * simDataPort and simCommandPort from the simulation's first line, so it must run before
 * startViewer(simCommandPort, simDataPort). findPanel sets panel, which photographView and
 * therefore waitForView need. stopPrograms runs from TearDown and may also run earlier in a test,
 * so it must tolerate being called twice.
 */
#include "ViewerSession.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace e2e {

namespace {

// Accepts "SOCK: " followed by one or more digits and nothing else: "SOCK: 7" passes, while "SOCK:
// " (too short) and "SOCK: 7a" fail.
bool isSockLine(const std::string& line) {
  const std::string prefix = "SOCK: ";
  if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0) return false;
  return line.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Indents each line by two spaces and ends it with a newline, so failure messages show the output
// as a block; no lines gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

}  // namespace

bool parseNameLine(const std::string& line, VertexName& vertex) {
  const std::string open = "Name=[";
  // The line needs the opening, at least one more character and a closing ']'; the text between
  // becomes vertex.name even when the numbers below fail to parse.
  if (line.size() < open.size() + 1 || line.compare(0, open.size(), open) != 0 || line.back() != ']') return false;
  vertex.name = line.substr(open.size(), line.size() - open.size() - 1);
  char rest = 0;
  // The trailing %c makes any text after the third number a fourth conversion: "vertices iso=0.5
  // range=0:1" gives 3 and passes, "…range=0:1 x" gives 4 and fails.
  return std::sscanf(vertex.name.c_str(), "vertices iso=%f range=%f:%f%c", &vertex.iso, &vertex.rangeMin,
                     &vertex.rangeMax, &rest) == 3;
}

// Both the lit and the unlit part must reach kMinLitPixels, which is 4500 for the 300×300 view; an
// all-grey, not yet drawn view fails on the unlit side.
bool rendered(const Image& view) {
  const size_t lit = countLit(litMask(view));
  const size_t pixels = static_cast<size_t>(view.width) * view.height;
  return lit >= kMinLitPixels && pixels - lit >= kMinLitPixels;
}

void ViewerSession::stopPrograms() {
  // The viewer goes first, so the simulation sees its peer leave rather than the reverse.
  if (viewer) viewer->stop();
  if (sim) sim->stop();
  // Resetting to -1 keeps the TearDown call, after an earlier one in the test, from closing the
  // descriptor twice.
  if (silentPeerFd >= 0) close(silentPeerFd);
  silentPeerFd = -1;
}

void ViewerSession::startSimulation(const std::vector<std::string>& extra) {
  // Port 0 lets the kernel choose both ports; the simulation reports them on its first line. Extra
  // arguments follow the defaults, as {"--iso", "0.5"} does.
  std::vector<std::string> args{SURFSTEER_SIM_PATH, "--data-port", "0", "--command-port", "0",
                                "--grid", "24", "--rate", "4"};
  args.insert(args.end(), extra.begin(), extra.end());
  sim = std::make_unique<testsupport::ChildProcess>(args);
  ASSERT_TRUE(sim->started());
  std::string line;
  ASSERT_TRUE(sim->nextLine(line, 10000)) << sim->errorText();
  char rest = 0;
  // Exactly two conversions means the line ends after the command port; note the line gives the
  // data port first.
  ASSERT_EQ(std::sscanf(line.c_str(), "listening data=%d command=%d%c", &simDataPort, &simCommandPort, &rest), 2)
      << line;
}

void ViewerSession::startViewer(int commandPort, int dataPort) {
  // Kept so expectStartupLines can build the exact texts with these ports.
  viewerCommandPort = commandPort;
  viewerDataPort = dataPort;
  viewer = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
      SURFSTEER_VIEWER_PATH, "-h", "127.0.0.1", "-cp", std::to_string(commandPort), "-dp", std::to_string(dataPort)});
  ASSERT_TRUE(viewer->started());
}

void ViewerSession::startViewerWithoutSimulation() {
  // The listener supplies a real data port, while the command port is closed, so the viewer's
  // command connect fails.
  silentPeer = std::make_unique<testsupport::Listener>();
  ASSERT_GT(silentPeer->port(), 0);
  ASSERT_NO_FATAL_FAILURE(startViewer(testsupport::closedPort(), silentPeer->port()));
  // The accepted descriptor stays open so the viewer remains connected to a peer that never sends;
  // stopPrograms closes it.
  silentPeerFd = silentPeer->acceptOne(10000);
  ASSERT_GE(silentPeerFd, 0) << "the viewer did not connect to the data peer";
  ASSERT_NO_FATAL_FAILURE(findPanel());
}

void ViewerSession::expectStartupLines(bool commandUp) {
  const std::string c = std::to_string(viewerCommandPort);
  const std::string d = std::to_string(viewerDataPort);
  std::vector<std::string> expected{
      "hostname(cport,dport): 127.0.0.1(" + c + ":" + d + ")",
      "iso(min,max,val):(-1.000000,1.000000,0.000000)",
      "CommandSender::Connect(127.0.0.1," + c + ")",
      "Set address at 127.0.0.1:" + c,
      "SOCK: <n>",
      "RawTCPclient(127.0.0.1," + c + ")",
      "Tried connect",
      "Set address at 127.0.0.1:" + d,
      "SOCK: <n>",
      "RawTCPclient(127.0.0.1," + d + ")",
      "Data Connection Succeeded!",
      "",
  };
  // puts ends the success texts, which carry their own newline, with another one.
  if (commandUp) {
    expected.push_back("Command Connect Succeeded!");
    expected.push_back("");
  } else {
    expected.push_back("Command Connect FAILED!");
  }

  // At most as many lines as expected are read, each with 15 s to arrive; a timeout ends reading
  // early so the message shows what did come, and later lines stay unread.
  std::vector<std::string> actual;
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string line;
    if (!viewer->nextLine(line, 15000)) break;
    actual.push_back(line);
  }
  ASSERT_EQ(actual.size(), expected.size()) << "the viewer printed only:\n" << joined(actual) << viewer->errorText();
  for (size_t i = 0; i < expected.size(); ++i) {
    // The placeholder stands for any numeric socket line, whose number varies from run to run.
    if (expected[i] == "SOCK: <n>")
      EXPECT_TRUE(isSockLine(actual[i])) << "line " << i << ": " << actual[i];
    else
      EXPECT_EQ(actual[i], expected[i]) << "line " << i;
  }
}

void ViewerSession::findPanel() {
  panel = findWindow("surfsteer", 15000);
  // A zero panel means no window was found; the assertion stops the caller before anything
  // photographs window 0.
  ASSERT_NE(panel, 0u) << "no panel window\n" << transcript();
}

bool ViewerSession::photographView(Image& view) {
  Image whole;
  if (!captureWindow(panel, whole)) return false;
  view = whole.crop(kViewX, kViewY, kViewSize, kViewSize);
  // A crop narrower than kViewSize, as from a window too small to hold the view, counts as a
  // failed photograph.
  return view.width == kViewSize;
}

bool ViewerSession::waitForView(const std::function<bool(const Image&)>& condition, int timeoutMs, Image& view) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The deadline is checked only after an attempt, so even a zero timeout photographs once;
    // attempts come every 100 ms.
    if (photographView(view) && condition(view)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool ViewerSession::nextVertexName(VertexName& vertex, int timeoutMs) {
  std::string line;
  // Lines before the next "Name=[" line are skipped; a Name line that does not parse gives false
  // without reading on.
  if (!viewer->waitForPrefix("Name=[", line, timeoutMs)) return false;
  return parseNameLine(line, vertex);
}

std::string ViewerSession::transcript() const {
  std::string text;
  // Only programs that were started appear, the viewer before the simulation.
  if (viewer) text += "viewer stdout:\n" + joined(viewer->seen()) + "viewer stderr:\n" + viewer->errorText();
  if (sim) text += "sim stdout:\n" + joined(sim->seen()) + "sim stderr:\n" + sim->errorText();
  return text;
}

}  // namespace e2e
