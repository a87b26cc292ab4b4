// surfsteer-sim run as a process, with this test playing the viewer on loopback sockets.
#include "SimPeer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using simpeer::Frame;
using simpeer::SimProcess;

namespace {

// Vertex counts are floats, three per point, and connectivity counts are indices, three per
// triangle: 300 floats and 240 indices give points=100 triangles=80.
std::string sentLine(long number, const std::string& iso, const Frame& frame) {
  return "sent frame " + std::to_string(number) + " iso=" + iso + " points=" +
         std::to_string(frame.vertices.count / 3) + " triangles=" + std::to_string(frame.connectivity.count / 3);
}

void expectWellFormed(const Frame& frame) {
  EXPECT_EQ(frame.vertices.type, 4);
  EXPECT_EQ(frame.vertices.count % 3, 0);
  EXPECT_EQ(frame.connectivity.type, 2);
  EXPECT_EQ(frame.connectivity.name, "connectivity");
  EXPECT_EQ(frame.connectivity.count % 3, 0);
  EXPECT_GT(frame.connectivity.count, 0);
  // The isovalue must lie inside the field range that the vertex name reports.
  EXPECT_LE(frame.rangeMin, frame.iso);
  EXPECT_GE(frame.rangeMax, frame.iso);
  const int32_t points = static_cast<int32_t>(frame.vertices.count / 3);
  for (int32_t index : frame.connectivity.ints()) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, points);
  }
  // Coordinates must stay within [-1, 1]; ASSERT stops at the first bad value instead of reporting
  // every one.
  for (float c : frame.vertices.floats()) {
    ASSERT_GE(c, -1.0f);
    ASSERT_LE(c, 1.0f);
  }
}

// -1 is waitExit's time-out value, not a wait status, so it is checked before WIFEXITED.
bool exitedWith(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

// A simulation on kernel-chosen ports, with both connections of a viewer made.
struct Session {
  explicit Session(std::vector<std::string> extra = {}) : sim(args(std::move(extra))) {}

  static std::vector<std::string> args(std::vector<std::string> extra) {
    // Port 0 on both lets the kernel pick free ports, which are learned later from the first
    // output line; grid 16 and rate 20 keep frames small and frequent. Extra options come after
    // these.
    std::vector<std::string> all{"--data-port", "0", "--command-port", "0", "--grid", "16", "--rate", "20"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  bool connectCommand() {
    command = testsupport::connectTo(commandPort);
    // Waiting for the log line that names this socket's local address proves that the simulation
    // accepted this very connection before the test goes on.
    return command >= 0 && sim.waitForLine("command connected from " + simpeer::localAddress(command));
  }
  bool connectData() {
    data = testsupport::connectTo(dataPort);
    return data >= 0 && sim.waitForLine("data connected from " + simpeer::localAddress(data));
  }
  bool send(const std::string& target, const std::string& variable, const std::string& value) {
    std::vector<uint8_t> record = simpeer::commandRecord(target, variable, value);
    return testsupport::writeAll(command, record.data(), record.size());
  }

  // The sockets close in this body and the sim member is destroyed afterwards, so the viewer
  // leaves before the process is stopped.
  ~Session() {
    if (data >= 0) close(data);
    if (command >= 0) close(command);
  }

  SimProcess sim;
  int dataPort = -1, commandPort = -1;
  int data = -1, command = -1;
};

}  // namespace

TEST(SimProcess, StreamsFramesAndLaterFramesCarryTheCommandedIsovalue) {
  Session s({"--iso", "0.5"});
  ASSERT_TRUE(simpeer::readListeningPorts(s.sim, s.dataPort, s.commandPort));
  ASSERT_TRUE(s.connectCommand());
  ASSERT_TRUE(s.connectData());

  Frame first;
  ASSERT_TRUE(simpeer::readFrame(s.data, first));
  EXPECT_FLOAT_EQ(first.iso, 0.5f);
  expectWellFormed(first);
  // The first frame is number 1, and its log line must repeat the frame's point and triangle
  // counts.
  ASSERT_TRUE(s.sim.waitForLine(sentLine(1, "0.5", first)));

  ASSERT_TRUE(s.send("morvath", "kelmora::phi[0]", "0.25"));
  ASSERT_TRUE(s.sim.waitForLine("received command [morvath][kelmora::phi[0]][0.25]"));
  std::string line;
  // The isovalue change must be logged right after the command, with no other line between.
  ASSERT_TRUE(s.sim.nextLine(line));
  EXPECT_EQ(line, "new isovalue 0.25");

  // Frames computed before the command still carry 0.5; once 0.25 shows, it stays.
  Frame frame;
  // number follows the simulation's frame numbering from 1, so the log line of the first 0.25
  // frame can be matched; 200 frames bound the search. 0.25 parses to an exact float, so the
  // comparison with != holds.
  long number = 1;
  do {
    ASSERT_TRUE(simpeer::readFrame(s.data, frame));
    ++number;
    ASSERT_LT(number, 200) << "the isovalue never changed";
  } while (frame.iso != 0.25f);
  ASSERT_TRUE(s.sim.waitForLine(sentLine(number, "0.25", frame)));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(simpeer::readFrame(s.data, frame));
    EXPECT_FLOAT_EQ(frame.iso, 0.25f);
    expectWellFormed(frame);
  }
}

TEST(SimProcess, ReportsAndIgnoresOtherVariablesAndValuesThatAreNoNumber) {
  Session s;
  ASSERT_TRUE(simpeer::readListeningPorts(s.sim, s.dataPort, s.commandPort));
  ASSERT_TRUE(s.connectCommand());
  std::vector<uint8_t> both = simpeer::commandRecord("morvath", "kelmora::phi[1]", "0.9");
  // Both records go out in one write, so the simulation must split the 384 bytes at the 192-byte
  // boundary; the second value ends in a newline, which the log shows escaped.
  std::vector<uint8_t> second = simpeer::commandRecord("morvath", "kelmora::phi[0]", "big\n");
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(testsupport::writeAll(s.command, both.data(), both.size()));

  const std::vector<std::string> expected = {
      "received command [morvath][kelmora::phi[1]][0.9]",
      "ignored command: not for morvath kelmora::phi[0]",
      "received command [morvath][kelmora::phi[0]][big\\x0A]",
      "ignored command: value is not a number",
  };
  for (const std::string& want : expected) {
    std::string line;
    ASSERT_TRUE(s.sim.nextLine(line)) << "waiting for " << want;
    EXPECT_EQ(line, want);
  }
  // The data connection is made only after both commands, yet the frame still carries the default
  // 0.5, so neither command changed the isovalue.
  ASSERT_TRUE(s.connectData());
  Frame frame;
  ASSERT_TRUE(simpeer::readFrame(s.data, frame));
  EXPECT_FLOAT_EQ(frame.iso, 0.5f);
}

TEST(SimProcess, FrameLimitEndsTheStreamAndTheProcessCleanly) {
  Session s({"--frames", "2"});
  ASSERT_TRUE(simpeer::readListeningPorts(s.sim, s.dataPort, s.commandPort));
  ASSERT_TRUE(s.connectData());
  Frame one, two;
  ASSERT_TRUE(simpeer::readFrame(s.data, one));
  ASSERT_TRUE(simpeer::readFrame(s.data, two));
  // Nothing after the last frame: the stream ends.
  EXPECT_TRUE(testsupport::readExactly(s.data, 1, 5000).empty());
  EXPECT_TRUE(exitedWith(s.sim.waitExit(), 0));

  const std::vector<std::string>& lines = s.sim.seen();
  // Five lines: the listening line and the data connection line, both read earlier, then two sent
  // lines and the closing count.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], sentLine(1, "0.5", one));
  EXPECT_EQ(lines[3], sentLine(2, "0.5", two));
  EXPECT_EQ(lines[4], "done frames=2");
  EXPECT_EQ(s.sim.errorText(), "");
}

TEST(SimProcess, TermSignalStopsItCleanly) {
  Session s;
  ASSERT_TRUE(simpeer::readListeningPorts(s.sim, s.dataPort, s.commandPort));
  EXPECT_TRUE(exitedWith(s.sim.terminate(), 0));
  // Only the listening line and the stop line, since without a viewer frames=0.
  ASSERT_EQ(s.sim.seen().size(), 2u);
  EXPECT_EQ(s.sim.seen()[1], "stopped frames=0");
}

TEST(SimProcess, ANewViewerGetsWholeFramesAfterTheFirstOneLeaves) {
  Session s;
  ASSERT_TRUE(simpeer::readListeningPorts(s.sim, s.dataPort, s.commandPort));
  ASSERT_TRUE(s.connectCommand());
  ASSERT_TRUE(s.connectData());
  // Leave in the middle of a frame and of a command.
  ASSERT_EQ(testsupport::readExactly(s.data, 100).size(), 100u);
  std::vector<uint8_t> record = simpeer::commandRecord("morvath", "kelmora::phi[0]", "0.7");
  // Only 100 of the record's 192 bytes are sent, the count the simulation later reports as
  // discarded.
  ASSERT_TRUE(testsupport::writeAll(s.command, record.data(), 100));
  close(s.data);
  s.data = -1;
  ASSERT_TRUE(s.sim.waitForLine("data connection closed"));
  close(s.command);
  s.command = -1;
  ASSERT_TRUE(s.sim.waitForLine("command connection closed"));
  std::string line;
  ASSERT_TRUE(s.sim.nextLine(line));
  EXPECT_EQ(line, "discarded 100 bytes of an unfinished command");

  ASSERT_TRUE(s.connectCommand());
  ASSERT_TRUE(s.send("morvath", "kelmora::phi[0]", "0.7"));
  ASSERT_TRUE(s.sim.waitForLine("received command [morvath][kelmora::phi[0]][0.7]"));
  // The new viewer's first read must be a whole frame that carries 0.7, so the new stream starts
  // at a frame boundary.
  ASSERT_TRUE(s.connectData());
  Frame frame;
  ASSERT_TRUE(simpeer::readFrame(s.data, frame));
  EXPECT_FLOAT_EQ(frame.iso, 0.7f);
  expectWellFormed(frame);
}

TEST(SimProcess, ConnectModeReachesTheViewerOnceItListens) {
  // Bound but not yet listening: connects to it are refused until listen() below.
  int viewer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(viewer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // getsockname reports the port the kernel chose during bind.
  getsockname(viewer, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  SimProcess sim({"--connect", "127.0.0.1", "--data-port", port, "--command-port", "0", "--grid", "16", "--rate", "20"});
  std::string line;
  ASSERT_TRUE(sim.waitForPrefix("listening command=", line));
  ASSERT_TRUE(sim.nextLine(line));
  EXPECT_EQ(line, "connecting data to 127.0.0.1:" + port);
  // Let a few attempts fail first.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_EQ(listen(viewer, 5), 0);
  // Failed attempts print nothing: the line after "connecting data" must already be the successful
  // connection.
  ASSERT_TRUE(sim.nextLine(line));
  EXPECT_EQ(line, "data connected to 127.0.0.1:" + port);

  int data = accept(viewer, nullptr, nullptr);
  ASSERT_GE(data, 0);
  Frame frame;
  ASSERT_TRUE(simpeer::readFrame(data, frame));
  expectWellFormed(frame);
  close(data);
  // After the viewer closes its end, the simulation goes back to connecting to the same port.
  ASSERT_TRUE(sim.waitForLine("data connection closed"));
  ASSERT_TRUE(sim.nextLine(line));
  EXPECT_EQ(line, "connecting data to 127.0.0.1:" + port);
  close(viewer);
}

TEST(SimProcess, BusyCommandPortIsReportedAndEndsTheRun) {
  // The listener keeps the port busy, so the simulation cannot listen there and exits with status
  // 1 before printing anything on standard output.
  testsupport::Listener taken;
  SimProcess sim({"--command-port", std::to_string(taken.port()), "--data-port", "0"});
  EXPECT_TRUE(exitedWith(sim.waitExit(), 1));
  EXPECT_TRUE(sim.seen().empty());
  EXPECT_EQ(sim.errorText(), "surfsteer-sim: cannot listen on command port " + std::to_string(taken.port()) +
                                 ": Address already in use\n");
}

TEST(SimProcess, BadOptionIsReportedWithExitStatus2) {
  // Option errors end with status 2, while startup failures such as the busy port above end with
  // 1.
  SimProcess sim({"--colour", "red"});
  EXPECT_TRUE(exitedWith(sim.waitExit(), 2));
  EXPECT_TRUE(sim.seen().empty());
  EXPECT_EQ(sim.errorText(), "surfsteer-sim: unknown option --colour\nTry 'surfsteer-sim --help'.\n");
}
