// Helpers shared by the test suites: capturing what a call prints on standard output and
// standard error, and plain loopback sockets that play the peer of a port under test.
// Every socket here is bound to 127.0.0.1 with a port the kernel picks.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Redirects descriptors 1 and 2 into temporary files from construction until stop() (or
// destruction). stdio and std::cout/cerr are flushed on both edges, so the texts are complete.
class CaptureOutput {
public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  void stop();
  const std::string& out();  // stops first
  const std::string& err();  // stops first

private:
  int savedOut = -1, savedErr = -1;
  int fileOut = -1, fileErr = -1;
  bool running = false;
  std::string outText, errText;
};

// A port number on 127.0.0.1 that nobody listens on: bound once, then closed.
int closedPort();

// Whether the descriptor is open in this process.
bool isOpen(int fd);

// The local port a socket is bound to (0 when it is not bound).
int boundPort(int fd);

// A listening socket on 127.0.0.1 with a kernel-chosen port.
class Listener {
public:
  explicit Listener(int backlog = 5);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return portNumber; }
  int fd() const { return listenFd; }
  // Waits up to timeoutMs for a peer; returns its descriptor (owned by the caller) or -1.
  int acceptOne(int timeoutMs = 5000);

private:
  int listenFd = -1;
  int portNumber = 0;
};

// Connects a plain blocking socket to 127.0.0.1:port; -1 on failure.
int connectTo(int port);

// A connected pair of TCP sockets on loopback: first = client end, second = accepted end.
std::pair<int, int> tcpPair();

// Writes all bytes (loops over partial writes); false on error.
bool writeAll(int fd, const void* data, size_t len);

// Reads exactly len bytes unless the stream ends or timeoutMs passes; returns what arrived.
std::vector<unsigned char> readExactly(int fd, size_t len, int timeoutMs = 5000);

// Calls pump() until pred() holds or the deadline passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit,
               const std::function<void()>& pump = {});

// Splits text into lines without their newline characters (a last line without one counts).
std::vector<std::string> lines(const std::string& text);

}  // namespace testsupport
