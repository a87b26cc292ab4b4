#include "SimLoop.h"

#include "SimField.h"
#include "SimProtocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace surfsim {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

// Longest sleep in poll(), so a stop signal that lands just before poll() is seen soon.
constexpr int kLongestWaitMs = 200;
constexpr auto kReconnectDelay = std::chrono::milliseconds(250);

std::string addressText(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class Simulation {
public:
  explicit Simulation(const SimOptions& options) : opts(options), field(options.gridSize), isovalue(options.isovalue) {}
  ~Simulation() {
    closeFd(dataFd);
    closeFd(commandFd);
    closeFd(connectFd);
    closeFd(dataListener);
    closeFd(commandListener);
  }
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  int run();

private:
  bool connectMode() const { return !opts.connectHost.empty(); }
  bool setUp();
  int openListener(int port, const char* which);
  void acceptOn(int listener, int& fd, const char* which);
  void startConnect();
  void finishConnect();
  void readCommands();
  void handleCommand(const Command& command);
  void readDataSide();
  void writeData();
  void computeFrame();
  void dataLost();
  void tuneDataSocket();
  int finish(const char* word);

  const SimOptions& opts;
  BlobField field;
  double isovalue;
  CommandReader commands;

  int dataListener = -1;
  int commandListener = -1;
  int dataFd = -1;
  int commandFd = -1;
  int connectFd = -1;  // a connect to the viewer still in progress
  sockaddr_in viewerAddress{};
  Clock::time_point retryAt{};

  // The frame on its way out; empty when the next one may be computed.
  std::vector<uint8_t> out;
  size_t outPos = 0;
  double outIso = 0;
  size_t outPoints = 0, outTriangles = 0;

  long step = 0;        // field time step of the next frame
  long framesSent = 0;  // frames handed to the kernel whole
  Clock::time_point nextFrame{};
  bool limitReached = false;
};

int Simulation::openListener(int port, const char* which) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "surfsteer-sim: cannot open the %s socket: %s\n", which, std::strerror(errno));
    return -1;
  }
  int on = 1;
  // A restarted simulation must get its ports back while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, opts.bindAddress.c_str(), &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 5) != 0) {
    std::fprintf(stderr, "surfsteer-sim: cannot listen on %s port %d: %s\n", which, port, std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

int boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

bool Simulation::setUp() {
  commandListener = openListener(opts.commandPort, "command");
  if (commandListener < 0) return false;
  if (connectMode()) {
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the viewer speaks IPv4 only
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(opts.connectHost.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
      std::fprintf(stderr, "surfsteer-sim: cannot resolve %s: %s\n", opts.connectHost.c_str(), gai_strerror(rc));
      return false;
    }
    std::memcpy(&viewerAddress, found->ai_addr, sizeof viewerAddress);
    viewerAddress.sin_port = htons(static_cast<uint16_t>(opts.dataPort));
    freeaddrinfo(found);
    std::printf("listening command=%d\n", boundPort(commandListener));
    std::printf("connecting data to %s:%d\n", opts.connectHost.c_str(), opts.dataPort);
    retryAt = Clock::now();
  } else {
    dataListener = openListener(opts.dataPort, "data");
    if (dataListener < 0) return false;
    std::printf("listening data=%d command=%d\n", boundPort(dataListener), boundPort(commandListener));
  }
  return true;
}

void Simulation::tuneDataSocket() {
  if (opts.sendBuffer > 0) setsockopt(dataFd, SOL_SOCKET, SO_SNDBUF, &opts.sendBuffer, sizeof opts.sendBuffer);
  // A new viewer starts on a unit boundary with a fresh frame, at once.
  out.clear();
  outPos = 0;
  nextFrame = Clock::now();
}

void Simulation::acceptOn(int listener, int& fd, const char* which) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int accepted = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (accepted < 0) return;  // the peer gave up before we took it, or EAGAIN: nothing to do
  fd = accepted;
  std::printf("%s connected from %s\n", which, addressText(peer).c_str());
}

void Simulation::startConnect() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    retryAt = Clock::now() + kReconnectDelay;
    return;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&viewerAddress), sizeof viewerAddress) == 0) {
    connectFd = fd;
    finishConnect();
  } else if (errno == EINPROGRESS) {
    connectFd = fd;
  } else {
    close(fd);
    retryAt = Clock::now() + kReconnectDelay;
  }
}

void Simulation::finishConnect() {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(connectFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    // Not listening yet: the viewer listens only after its own connect has failed.
    closeFd(connectFd);
    retryAt = Clock::now() + kReconnectDelay;
    return;
  }
  dataFd = connectFd;
  connectFd = -1;
  std::printf("data connected to %s:%d\n", opts.connectHost.c_str(), opts.dataPort);
  tuneDataSocket();
}

void Simulation::handleCommand(const Command& command) {
  std::printf("received command [%s][%s][%s]\n", printableText(command.target).c_str(),
              printableText(command.variable).c_str(), printableText(command.value).c_str());
  if (!isIsoCommand(command)) {
    std::printf("ignored command: not for %s %s\n", kIsoTarget, kIsoVariable);
    return;
  }
  double value = 0;
  if (!parseIsoValue(command.value, value)) {
    std::printf("ignored command: value is not a number\n");
    return;
  }
  isovalue = value;
  std::printf("new isovalue %g\n", isovalue);
}

void Simulation::readCommands() {
  uint8_t buffer[4096];
  std::vector<Command> complete;
  while (commandFd >= 0) {
    ssize_t n = recv(commandFd, buffer, sizeof buffer, 0);
    if (n > 0) {
      commands.feed(buffer, static_cast<size_t>(n), complete);
      for (const Command& command : complete) handleCommand(command);
      complete.clear();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The end of the stream or a reset: the viewer has gone.
    std::printf("command connection closed\n");
    if (commands.pendingBytes() > 0)
      std::printf("discarded %zu bytes of an unfinished command\n", commands.pendingBytes());
    commands.reset();
    closeFd(commandFd);
  }
}

void Simulation::dataLost() {
  std::printf("data connection closed\n");
  closeFd(dataFd);
  out.clear();
  outPos = 0;
  if (connectMode()) {
    std::printf("connecting data to %s:%d\n", opts.connectHost.c_str(), opts.dataPort);
    retryAt = Clock::now() + kReconnectDelay;
  }
}

void Simulation::readDataSide() {
  // The viewer sends nothing on the data connection; reading only tells us when it has gone.
  uint8_t buffer[4096];
  while (dataFd >= 0) {
    ssize_t n = recv(dataFd, buffer, sizeof buffer, 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    dataLost();
  }
}

void Simulation::writeData() {
  while (dataFd >= 0 && outPos < out.size()) {
    ssize_t n = send(dataFd, out.data() + outPos, out.size() - outPos, MSG_NOSIGNAL);
    if (n > 0) {
      outPos += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the reader is behind
    dataLost();
    return;
  }
  if (dataFd < 0 || out.empty()) return;
  ++framesSent;
  if (!opts.quiet)
    std::printf("sent frame %ld iso=%g points=%zu triangles=%zu\n", framesSent, outIso, outPoints, outTriangles);
  out.clear();
  outPos = 0;
  if (opts.frameLimit > 0 && framesSent >= opts.frameLimit) limitReached = true;
}

void Simulation::computeFrame() {
  field.update(step++);
  double low = 0, high = 0;
  field.range(low, high);
  Surface surface = extractIsoSurface(field.image(), isovalue);
  out = encodeFrame(surface, isovalue, low, high);
  outPos = 0;
  outIso = isovalue;
  outPoints = surface.pointCount();
  outTriangles = surface.triangleCount();
  // Missed slots are dropped rather than made up in a burst once a slow reader catches up.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opts.rate));
  const auto now = Clock::now();
  nextFrame += period;
  if (nextFrame < now) nextFrame = now;
}

int Simulation::finish(const char* word) {
  // Report what the viewer sent up to the end, and leave no unread bytes behind: closing a
  // socket with unread input resets the connection and could cut off the last frame.
  readCommands();
  readDataSide();
  if (commands.pendingBytes() > 0)
    std::printf("discarded %zu bytes of an unfinished command\n", commands.pendingBytes());
  if (dataFd >= 0) shutdown(dataFd, SHUT_WR);
  std::printf("%s frames=%ld\n", word, framesSent);
  return 0;
}

int Simulation::run() {
  if (!setUp()) return 1;
  while (!stopRequested) {
    std::vector<pollfd> fds;
    auto watch = [&fds](int fd, short events) {
      if (fd < 0) return -1;
      fds.push_back(pollfd{fd, events, 0});
      return static_cast<int>(fds.size()) - 1;
    };
    const int commandSlot = watch(commandFd, POLLIN);
    const int dataSlot = watch(dataFd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)));
    const int connectSlot = watch(connectFd, POLLOUT);
    // A second viewer waits in the backlog until the first one has gone.
    const int commandListenSlot = watch(commandFd < 0 ? commandListener : -1, POLLIN);
    const int dataListenSlot = watch(dataFd < 0 ? dataListener : -1, POLLIN);

    auto now = Clock::now();
    int timeout = kLongestWaitMs;
    auto wakeAt = [&](Clock::time_point when) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
      timeout = static_cast<int>(std::clamp<long long>(ms, 0, timeout));
    };
    if (dataFd >= 0 && out.empty()) wakeAt(nextFrame);
    if (connectMode() && dataFd < 0 && connectFd < 0) wakeAt(retryAt);

    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("surfsteer-sim: poll");
      return 1;
    }
    auto fired = [&fds](int slot) { return slot >= 0 && fds[static_cast<size_t>(slot)].revents != 0; };

    // Commands first: they are never held up by the data connection.
    if (fired(commandSlot)) readCommands();
    if (fired(dataSlot)) {
      const short revents = fds[static_cast<size_t>(dataSlot)].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR)) readDataSide();
      if (dataFd >= 0 && (revents & POLLOUT)) writeData();
    }
    if (fired(connectSlot)) finishConnect();
    if (fired(commandListenSlot)) acceptOn(commandListener, commandFd, "command");
    if (fired(dataListenSlot)) {
      acceptOn(dataListener, dataFd, "data");
      if (dataFd >= 0) tuneDataSocket();
    }
    if (connectMode() && dataFd < 0 && connectFd < 0 && Clock::now() >= retryAt) startConnect();

    // The next frame is computed only once the previous one is out whole, so a slow reader
    // slows the frames down instead of piling them up.
    if (dataFd >= 0 && out.empty() && Clock::now() >= nextFrame) {
      computeFrame();
      writeData();
    }
    if (limitReached) return finish("done");
  }
  return finish("stopped");
}

}  // namespace

int runSimulation(const SimOptions& options) {
  // A viewer that vanishes must cost us a failed send, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  Simulation simulation(options);
  return simulation.run();
}

}  // namespace surfsim
