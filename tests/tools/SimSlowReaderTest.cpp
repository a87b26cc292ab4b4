// A viewer that stops reading the data connection must not stop the simulation from taking
// its commands: every command is reported, in order, while the frame waits.
#include "SimPeer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using simpeer::Frame;
using simpeer::SimProcess;

namespace {

std::vector<uint8_t> records(const std::vector<std::string>& values) {
  std::vector<uint8_t> bytes;
  for (const std::string& v : values) {
    std::vector<uint8_t> r = simpeer::commandRecord("morvath", "kelmora::phi[0]", v);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  return bytes;
}

}  // namespace

TEST(SimSlowReader, CommandsAreReportedInOrderWhileTheDataIsNotRead) {
  // Frames of this grid are far larger than the small socket buffers on both ends, so the
  // first frame that the reader does not take blocks the sender.
  SimProcess sim({"--data-port", "0", "--command-port", "0", "--grid", "48", "--rate", "50", "--send-buffer",
                  "4096", "--iso", "0.5"});
  int dataPort = -1, commandPort = -1;
  ASSERT_TRUE(simpeer::readListeningPorts(sim, dataPort, commandPort));
  int command = testsupport::connectTo(commandPort);
  ASSERT_GE(command, 0);
  ASSERT_TRUE(sim.waitForLine("command connected from " + simpeer::localAddress(command)));
  int data = simpeer::connectWithSmallReceiveBuffer(dataPort, 4096);
  ASSERT_GE(data, 0);
  ASSERT_TRUE(sim.waitForLine("data connected from " + simpeer::localAddress(data)));

  // Wait until the frames stop: at 50 frames a second, half a second without one means the
  // sender is held up by the unread data.
  long framesBefore = 0;
  std::string line;
  while (sim.nextLine(line, 500)) {
    ASSERT_EQ(line.compare(0, 11, "sent frame "), 0) << line;
    ++framesBefore;
    ASSERT_LT(framesBefore, 50) << "the data connection never backed up";
  }

  const std::vector<std::string> values = {"0.31", "0.32", "0.33", "0.34", "0.35", "0.36"};
  std::vector<uint8_t> stream = records(values);
  // Two records in one write, one record split across two writes, three records split
  // across two writes at a point inside the fifth.
  const std::vector<size_t> writes = {384, 100, 92, 250, 326};
  size_t offset = 0;
  for (size_t size : writes) {
    ASSERT_TRUE(testsupport::writeAll(command, stream.data() + offset, size));
    offset += size;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(offset, stream.size());

  for (const std::string& v : values) {
    ASSERT_TRUE(sim.nextLine(line)) << "waiting for the command " << v;
    EXPECT_EQ(line, "received command [morvath][kelmora::phi[0]][" + v + "]");
    ASSERT_TRUE(sim.nextLine(line));
    EXPECT_EQ(line, "new isovalue " + v);
  }
  // Still nothing read, so still no frame out.
  EXPECT_FALSE(sim.nextLine(line, 300)) << line;

  // Reading again: the frames that were out or on their way carry 0.5; the frame after them
  // was computed after every command had been taken, so it carries the last value, and none
  // of the values in between ever appears.
  long number = 0;
  Frame frame;
  for (; number < framesBefore + 1; ++number) {
    ASSERT_TRUE(simpeer::readFrame(data, frame, 10000)) << "frame " << number + 1;
    EXPECT_FLOAT_EQ(frame.iso, 0.5f) << "frame " << number + 1;
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(simpeer::readFrame(data, frame, 10000));
    ++number;
    EXPECT_FLOAT_EQ(frame.iso, 0.36f) << "frame " << number;
  }
  ASSERT_TRUE(sim.waitForPrefix("sent frame " + std::to_string(framesBefore + 1) + " iso=0.5 ", line));
  ASSERT_TRUE(sim.waitForPrefix("sent frame " + std::to_string(framesBefore + 2) + " iso=0.36 ", line));
  close(data);
  close(command);
}
