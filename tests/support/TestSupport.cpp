/*
 * Output capture swaps descriptors 1 and 2 for unlinked temporary files until stop() swaps them
 * back and reads the files. The socket helpers build loopback TCP endpoints on ports the kernel
 * picks, and move bytes with deadlines. CaptureOutput's texts exist only after stop(), which out()
 * and err() call themselves and which acts only once.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace testsupport {

namespace {

// The name is removed at once, so the file lives only as long as its descriptor; -1 when mkstemp
// fails.
int makeTempFile() {
  char path[] = "/tmp/surfsteer-capture-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) unlink(path);
  return fd;
}

std::string readWhole(int fd) {
  std::string text;
  // Writes through descriptor 1 or 2 moved the shared file offset to the end, so reading needs
  // this rewind.
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

void flushAll() {
  std::cout.flush();
  std::cerr.flush();
  fflush(stdout);
  fflush(stderr);
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

CaptureOutput::CaptureOutput() {
  // Flushed first, so text buffered before the capture goes to the old descriptors and not into
  // the files.
  flushAll();
  fileOut = makeTempFile();
  fileErr = makeTempFile();
  savedOut = dup(1);
  savedErr = dup(2);
  dup2(fileOut, 1);
  dup2(fileErr, 2);
  running = true;
}

CaptureOutput::~CaptureOutput() {
  stop();
  if (fileOut >= 0) close(fileOut);
  if (fileErr >= 0) close(fileErr);
}

void CaptureOutput::stop() {
  // Only the first of the calls from out(), err() and the destructor restores the descriptors and
  // reads the files.
  if (!running) return;
  flushAll();
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  running = false;
  outText = readWhole(fileOut);
  errText = readWhole(fileErr);
}

const std::string& CaptureOutput::out() {
  stop();
  return outText;
}

const std::string& CaptureOutput::err() {
  stop();
  return errText;
}

// Port 0 makes the kernel choose an unused port; after the close nothing listens there, so
// connects to it are refused.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int port = boundPort(fd);
  close(fd);
  return port;
}

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

Listener::Listener(int backlog) {
  listenFd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback(0);
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, backlog) != 0) {
    perror("testsupport::Listener");
    std::abort();
  }
  portNumber = boundPort(listenFd);
}

Listener::~Listener() {
  if (listenFd >= 0) close(listenFd);
}

int Listener::acceptOne(int timeoutMs) {
  pollfd p{listenFd, POLLIN, 0};
  // poll gives 0 on a time-out and -1 on an error, and both are returned as -1; otherwise accept
  // finds a pending peer.
  if (poll(&p, 1, timeoutMs) <= 0) return -1;
  return accept(listenFd, nullptr, nullptr);
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One thread is enough: the loopback handshake completes into the backlog before accept runs. Only
// the listening socket closes on return.
std::pair<int, int> tcpPair() {
  Listener l;
  int c = connectTo(l.port());
  int s = l.acceptOne();
  return {c, s};
}

bool writeAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process.
    ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<unsigned char> readExactly(int fd, size_t len, int timeoutMs) {
  std::vector<unsigned char> got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  unsigned char buf[65536];
  while (got.size() < len) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    // Asking only for the missing bytes leaves any following message in the socket; with len 100
    // and 60 bytes read, want is 40.
    size_t want = std::min(sizeof buf, len - got.size());
    ssize_t n = ::recv(fd, buf, want, 0);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit,
               const std::function<void()>& pump) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // pred() is asked once more at the deadline, so a condition met during the last pump still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    if (pump)
      pump();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace testsupport
