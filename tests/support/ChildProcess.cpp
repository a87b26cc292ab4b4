/*
 * Runs a program in a forked child and talks to it. Its standard output goes through a pipe into a
 * buffer, and its standard error goes to an unlinked temporary file. The parent reads output lines
 * with deadlines, checks for exit without blocking, and stops the child with SIGTERM and, after a
 * timeout, SIGKILL. The pending buffer, the outputEnded flag and the stored exit status are shared
 * by all methods; once the exit has been reaped, later calls reuse the stored status. runTool
 * starts a program, reads all its output and waits for it to exit.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  // Time already past gives 0, so poll returns at once.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // An empty argv or a failed pipe returns before any fork, and no child is started.
  if (argv.empty()) return;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  // Close-on-exec, so other children started later do not hold this one's file; the dup2 onto
  // descriptor 2 below clears the flag for the child itself.
  char errPath[] = "/tmp/surfsteer-child-err-XXXXXX";
  errFd = mkostemp(errPath, O_CLOEXEC);
  // The name disappears at once, but the file stays reachable through errFd.
  if (errFd >= 0) unlink(errPath);

  // Everything the child needs is prepared before the fork: after it, only calls that are safe
  // between fork and exec are made.
  std::vector<std::string> copies(argv);
  std::vector<char*> args;
  // data() gives the writable char* that execvp needs; copies must stay alive until exec.
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();

  pid = fork();
  if (pid == 0) {
    // A test that crashes or is killed by ctest's time-out must not leave its programs running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl was called, the death signal would never come; a changed
    // parent pid catches that case.
    if (getppid() != parent) _exit(127);
    dup2(pipeFds[1], 1);
    if (errFd >= 0) dup2(errFd, 2);
    execvp(args[0], args.data());
    // Status 127 reports that exec failed.
    _exit(127);
  }
  // The parent closes its write end, so a read returns end of file once the child's copies are
  // closed.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return;
  }
  outFd = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (pid > 0 && !exited) stop();
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
}

bool ChildProcess::fill(int timeoutMs) {
  if (outFd < 0 || outputEnded) return false;
  pollfd p{outFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[65536];
  ssize_t n = read(outFd, buffer, sizeof buffer);
  // End of file or a read error sets outputEnded, so later calls return false at once.
  if (n <= 0) {
    outputEnded = true;
    return false;
  }
  pending.append(buffer, static_cast<size_t>(n));
  return true;
}

bool ChildProcess::nextLine(std::string& line, int timeoutMs) {
  const auto deadline = after(timeoutMs);
  for (;;) {
    // Only complete lines are handed out; text without a newline stays in pending.
    size_t newline = pending.find('\n');
    if (newline != std::string::npos) {
      line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      seenLines.push_back(line);
      return true;
    }
    if (!fill(remainingMs(deadline))) return false;
  }
}

bool ChildProcess::waitForLine(const std::string& text, int timeoutMs) {
  const auto deadline = after(timeoutMs);
  std::string line;
  // Lines that do not match are consumed and remain only in seenLines.
  while (nextLine(line, remainingMs(deadline)))
    if (line == text) return true;
  return false;
}

bool ChildProcess::waitForPrefix(const std::string& prefix, std::string& line, int timeoutMs) {
  const auto deadline = after(timeoutMs);
  while (nextLine(line, remainingMs(deadline)))
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

std::vector<std::string> ChildProcess::linesUntilQuiet(int quietMs, int limitMs) {
  std::vector<std::string> lines;
  const auto deadline = after(limitMs);
  std::string line;
  // Stops at the first gap of quietMs without a line, or at the limit; with quiet 200 and 100 ms
  // of the limit left, it waits 100.
  while (Clock::now() < deadline && nextLine(line, std::min(quietMs, remainingMs(deadline))))
    lines.push_back(line);
  return lines;
}

std::string ChildProcess::readToEnd(int timeoutMs) {
  const auto deadline = after(timeoutMs);
  while (!outputEnded && remainingMs(deadline) > 0) fill(remainingMs(deadline));
  std::string all;
  // The swap returns all buffered text, including any unfinished line, and empties pending.
  all.swap(pending);
  return all;
}

bool ChildProcess::running() {
  if (pid <= 0 || exited) return false;
  // The child is reaped at most once, and its status is kept.
  if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
  return !exited;
}

void ChildProcess::signal(int number) {
  if (running()) kill(pid, number);
}

int ChildProcess::waitExit(int timeoutMs) {
  if (pid <= 0) return -1;
  const auto deadline = after(timeoutMs);
  while (running()) {
    // On timeout this returns -1 and leaves the child running.
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

int ChildProcess::stop(int timeoutMs) {
  if (pid <= 0) return -1;
  if (exited) return status;
  kill(pid, SIGTERM);
  int result = waitExit(timeoutMs);
  if (result == -1) {
    // After SIGKILL, a blocking waitpid reaps the child.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    exited = true;
    result = status;
  }
  return result;
}

std::string ChildProcess::errorText() const {
  std::string text;
  if (errFd < 0) return text;
  char buffer[4096];
  ssize_t n;
  off_t offset = 0;
  // pread leaves the shared file offset where the child's writes go untouched, so the whole text
  // can be read again at any time.
  while ((n = pread(errFd, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

// -1 stands for no status; success needs a normal exit with code 0.
bool ToolResult::ok() const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs) {
  ToolResult result;
  ChildProcess tool(argv);
  if (!tool.started()) return result;
  const auto deadline = after(timeoutMs);
  result.out = tool.readToEnd(timeoutMs);
  // The wait gets only what is left of the deadline the read used.
  result.status = tool.waitExit(remainingMs(deadline));
  return result;
}

}  // namespace testsupport
