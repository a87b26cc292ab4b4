// The viewer's side of surfsteer-sim for tests: runs the executable with its standard output on
// a pipe, follows that output line by line, and reads and writes the two wire formats on plain
// loopback sockets.
#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simpeer {

// The surfsteer-sim executable, started with the given arguments, as a child process whose
// standard output is followed line by line. Waiting for its exit also collects the lines the exit
// flushed, so seen() then holds everything it printed.
class SimProcess : public testsupport::ChildProcess {
public:
  explicit SimProcess(const std::vector<std::string>& args);

  // Waits for the exit, then reads the remaining lines; the wait status, or -1 when it did not
  // end in time.
  int waitExit(int timeoutMs = 5000);
  // Sends SIGTERM and waits for the exit as waitExit() does.
  int terminate(int timeoutMs = 5000);
};

// Reads "listening data=N command=M"; false when the first line is something else.
bool readListeningPorts(SimProcess& sim, int& dataPort, int& commandPort);

// One NamedArray as it came off the wire; the payload is kept big-endian.
struct Unit {
  int64_t count = 0;
  int32_t type = 0;
  std::string name;
  std::vector<uint8_t> payload;  // count x 4 bytes for both array kinds of the simulation

  std::vector<float> floats() const;
  std::vector<int32_t> ints() const;
};

// Reads one whole unit with 4-byte elements; false when the stream ended or stalled.
bool readUnit(int fd, Unit& unit, int timeoutMs = 5000);

// A vertex array and its connectivity array, checked to be in that order.
struct Frame {
  Unit vertices;
  Unit connectivity;
  float iso = 0, rangeMin = 0, rangeMax = 0;  // read from the name as the viewer reads them
};

bool readFrame(int fd, Frame& frame, int timeoutMs = 5000);

// The isovalue after the name's first '=' and min:max after its second, read the viewer's way.
bool parseVertexName(const std::string& name, float& iso, float& rangeMin, float& rangeMax);

// A 192-byte command record: three texts, each NUL-padded to 64 bytes.
std::vector<uint8_t> commandRecord(const std::string& target, const std::string& variable,
                                   const std::string& value);

// Shrinks the receive buffer of a socket before it connects, so a sender backs up quickly.
int connectWithSmallReceiveBuffer(int port, int bytes);

// The local "address:port" of a connected socket, as the simulation reports its peer.
std::string localAddress(int fd);

}  // namespace simpeer
