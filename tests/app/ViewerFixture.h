// A viewer as main builds it (pipeline, shown panel with the 3-D view) on the test's X server,
// with a data receiver and a command sender connected to loopback peers that the test plays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

class Fl_Window;

namespace viewertest {

// One unit of the data stream, big-endian, as a simulation writes it.
std::vector<unsigned char> namedArray(const std::string& name, int32_t typeCode, int64_t count,
                                      const std::vector<unsigned char>& payloadBigEndian);
std::vector<unsigned char> floatArray(const std::string& name, const std::vector<float>& values);
std::vector<unsigned char> intArray(const std::string& name, const std::vector<int32_t>& values);

// The isovalue slider and the state as the start-up left them, before any test changed them.
struct StartUp {
  double top = 0, bottom = 0, value = 0;
  float isoMin = 0, isoMax = 0, isoValue = 0;
  int rangeState = -1;
};

class ViewerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes the bytes to the data connection and runs the poll timer once; returns its stdout.
  std::string deliver(const std::vector<unsigned char>& bytes);
  std::string pollOnce();
  // Releases the isovalue slider at a value; returns what the callback printed.
  std::string releaseIsoSlider(double value);
  // The 192-byte records the command peer has received so far.
  std::vector<std::vector<unsigned char>> commandsReceived(size_t expected);
  void connectCommandPeer();

  static Fl_Window* panel;
  // The suite's viewer starts as main does with the arguments -r 2:5 -v 3.
  static StartUp startUp;
  int dataPeer = -1;
  int commandPeer = -1;
  testsupport::Listener dataListener;
  testsupport::Listener commandListener;
};

}  // namespace viewertest
