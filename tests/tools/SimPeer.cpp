#include "SimPeer.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace simpeer {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  char errPath[] = "/tmp/surfsteer-sim-err-XXXXXX";
  errFd = mkstemp(errPath);
  if (errFd >= 0) unlink(errPath);

  std::vector<std::string> all{SURFSTEER_SIM_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  outFd = pipeFds[0];
}

SimProcess::~SimProcess() {
  if (pid > 0 && !exited) {
    if (terminate(3000) == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
}

bool SimProcess::nextLine(std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t newline = pending.find('\n');
    if (newline != std::string::npos) {
      line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      seenLines.push_back(line);
      return true;
    }
    pollfd p{outFd, POLLIN, 0};
    if (outFd < 0 || poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(outFd, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

bool SimProcess::waitForLine(const std::string& text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  while (nextLine(line, remainingMs(deadline)))
    if (line == text) return true;
  return false;
}

bool SimProcess::waitForPrefix(const std::string& prefix, std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (nextLine(line, remainingMs(deadline)))
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

int SimProcess::waitExit(int timeoutMs) {
  if (pid <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exited) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      exited = true;
      break;
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Collect the last lines, which the exit has flushed into the pipe.
  std::string line;
  while (nextLine(line, 100)) {
  }
  return status;
}

int SimProcess::terminate(int timeoutMs) {
  if (pid <= 0) return -1;
  if (!exited) kill(pid, SIGTERM);
  return waitExit(timeoutMs);
}

std::string SimProcess::errorText() const {
  std::string text;
  if (errFd < 0) return text;
  char buffer[4096];
  ssize_t n;
  off_t offset = 0;
  while ((n = pread(errFd, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

bool readListeningPorts(SimProcess& sim, int& dataPort, int& commandPort) {
  std::string line;
  if (!sim.nextLine(line)) return false;
  char rest = 0;
  return std::sscanf(line.c_str(), "listening data=%d command=%d%c", &dataPort, &commandPort, &rest) == 2;
}

std::vector<float> Unit::floats() const {
  std::vector<float> values(payload.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) {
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
  std::vector<unsigned char> header = testsupport::readExactly(fd, 76, timeoutMs);
  if (header.size() != 76) return false;
  uint64_t count = (uint64_t{bigEndian32(&header[0])} << 32) | bigEndian32(&header[4]);
  unit.count = static_cast<int64_t>(count);
  unit.type = static_cast<int32_t>(bigEndian32(&header[8]));
  const char* name = reinterpret_cast<const char*>(&header[12]);
  unit.name.assign(name, strnlen(name, 64));
  if (unit.count < 0 || unit.count > (int64_t{1} << 28)) return false;
  size_t size = static_cast<size_t>(unit.count) * 4;
  unit.payload = testsupport::readExactly(fd, size, timeoutMs);
  return unit.payload.size() == size;
}

bool parseVertexName(const std::string& name, float& iso, float& rangeMin, float& rangeMax) {
  size_t first = name.find('=');
  if (first == std::string::npos) return false;
  size_t second = name.find('=', first + 1);
  if (second == std::string::npos) return false;
  return std::sscanf(name.c_str() + first + 1, "%f", &iso) == 1 &&
         std::sscanf(name.c_str() + second + 1, "%f:%f", &rangeMin, &rangeMax) == 2;
}

bool readFrame(int fd, Frame& frame, int timeoutMs) {
  return readUnit(fd, frame.vertices, timeoutMs) && frame.vertices.name.compare(0, 1, "v") == 0 &&
         parseVertexName(frame.vertices.name, frame.iso, frame.rangeMin, frame.rangeMax) &&
         readUnit(fd, frame.connectivity, timeoutMs) && frame.connectivity.name.compare(0, 1, "c") == 0;
}

std::vector<uint8_t> commandRecord(const std::string& target, const std::string& variable,
                                   const std::string& value) {
  std::vector<uint8_t> record(192, 0);
  std::memcpy(&record[0], target.data(), std::min<size_t>(target.size(), 64));
  std::memcpy(&record[64], variable.data(), std::min<size_t>(variable.size(), 64));
  std::memcpy(&record[128], value.data(), std::min<size_t>(value.size(), 64));
  return record;
}

int connectWithSmallReceiveBuffer(int port, int bytes) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
