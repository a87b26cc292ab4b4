/*
 * Plays the viewer's side of the simulation for tests. SimProcess runs the built executable and
 * drains its output once it exits; the free functions decode data units and frames and encode
 * command records. Every multi-byte number on the wire is big-endian.
 */
#include "SimPeer.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simpeer {

namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::vector<std::string> withSimPath(const std::vector<std::string>& args) {
  std::vector<std::string> all{SURFSTEER_SIM_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) : ChildProcess(withSimPath(args)) {}

int SimProcess::waitExit(int timeoutMs) {
  int status = ChildProcess::waitExit(timeoutMs);
  // The output ends with the process, so this stops at once; the limit only guards against a
  // pipe that something else still holds open.
  if (status != -1) linesUntilQuiet(100, 5000);
  return status;
}

int SimProcess::terminate(int timeoutMs) {
  signal(SIGTERM);
  return waitExit(timeoutMs);
}

bool readListeningPorts(SimProcess& sim, int& dataPort, int& commandPort) {
  std::string line;
  if (!sim.nextLine(line)) return false;
  // The trailing %c catches anything after the second number: a line ending in "command=7050 x"
  // makes sscanf return 3 and is refused.
  char rest = 0;
  return std::sscanf(line.c_str(), "listening data=%d command=%d%c", &dataPort, &commandPort, &rest) == 2;
}

std::vector<float> Unit::floats() const {
  std::vector<float> values(payload.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    // The big-endian bits are rebuilt into a host integer and copied into the float; trailing
    // bytes beyond a multiple of 4 are dropped.
    uint32_t bits = bigEndian32(&payload[4 * i]);
    std::memcpy(&values[i], &bits, 4);
  }
  return values;
}

std::vector<int32_t> Unit::ints() const {
  std::vector<int32_t> values(payload.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(bigEndian32(&payload[4 * i]));
  return values;
}

bool readUnit(int fd, Unit& unit, int timeoutMs) {
  // The 76-byte header holds the count as two 32-bit words, high word first, then the type, then a
  // 64-byte name field that need not end in NUL, hence strnlen.
  std::vector<unsigned char> header = testsupport::readExactly(fd, 76, timeoutMs);
  if (header.size() != 76) return false;
  uint64_t count = (uint64_t{bigEndian32(&header[0])} << 32) | bigEndian32(&header[4]);
  unit.count = static_cast<int64_t>(count);
  unit.type = static_cast<int32_t>(bigEndian32(&header[8]));
  const char* name = reinterpret_cast<const char*>(&header[12]);
  unit.name.assign(name, strnlen(name, 64));
  // The count is checked before it is multiplied by 4, which caps a payload at 2^28 elements, 1
  // GiB.
  if (unit.count < 0 || unit.count > (int64_t{1} << 28)) return false;
  size_t size = static_cast<size_t>(unit.count) * 4;
  unit.payload = testsupport::readExactly(fd, size, timeoutMs);
  return unit.payload.size() == size;
}

bool parseVertexName(const std::string& name, float& iso, float& rangeMin, float& rangeMax) {
  // Example: the name "a=0.5 b=0.1:1.7" gives iso 0.5, rangeMin 0.1 and rangeMax 1.7; %f stops at
  // the first character that is not part of a number.
  size_t first = name.find('=');
  if (first == std::string::npos) return false;
  size_t second = name.find('=', first + 1);
  if (second == std::string::npos) return false;
  return std::sscanf(name.c_str() + first + 1, "%f", &iso) == 1 &&
         std::sscanf(name.c_str() + second + 1, "%f:%f", &rangeMin, &rangeMax) == 2;
}

bool readFrame(int fd, Frame& frame, int timeoutMs) {
  // Evaluates in stream order: when the vertex unit fails or is misnamed, the connectivity unit is
  // never read and frame may be partly filled.
  return readUnit(fd, frame.vertices, timeoutMs) && frame.vertices.name.compare(0, 1, "v") == 0 &&
         parseVertexName(frame.vertices.name, frame.iso, frame.rangeMin, frame.rangeMax) &&
         readUnit(fd, frame.connectivity, timeoutMs) && frame.connectivity.name.compare(0, 1, "c") == 0;
}

std::vector<uint8_t> commandRecord(const std::string& target, const std::string& variable,
                                   const std::string& value) {
  // The record is zero-filled first, so shorter texts end in NULs; a text of 64 bytes or more is
  // cut to 64 and has no terminating NUL.
  std::vector<uint8_t> record(192, 0);
  std::memcpy(&record[0], target.data(), std::min<size_t>(target.size(), 64));
  std::memcpy(&record[64], variable.data(), std::min<size_t>(variable.size(), 64));
  std::memcpy(&record[128], value.data(), std::min<size_t>(value.size(), 64));
  return record;
}

int connectWithSmallReceiveBuffer(int port, int bytes) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP settles its window scaling during the handshake; SOCK_CLOEXEC
  // keeps the socket from passing to processes started later.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string localAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace simpeer
