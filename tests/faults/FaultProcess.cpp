#include "FaultProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

extern char** environ;

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

pid_t spawn(const std::vector<std::string>& args, int outFd, int errFd) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

Program::Program(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  char errPath[] = "/tmp/surfsteer-faults-err-XXXXXX";
  errFd = mkostemp(errPath, O_CLOEXEC);
  if (errFd >= 0) unlink(errPath);
  pid = spawn(argv, pipeFds[1], errFd);
  close(pipeFds[1]);
  outFd = pipeFds[0];
}

Program::~Program() {
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
}

bool Program::fill(int timeoutMs) {
  pollfd p{outFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(outFd, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<size_t>(n));
  return true;
}

bool Program::nextLine(std::string& line, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    if (!fill(remainingMs(deadline))) return false;
  }
}

bool Program::waitForPrefix(const std::string& prefix, std::string& line, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (nextLine(line, remainingMs(deadline)))
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

std::vector<std::string> Program::linesUntilQuiet(int quietMs, int limitMs) {
  std::vector<std::string> lines;
  auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  std::string line;
  while (Clock::now() < deadline && nextLine(line, std::min(quietMs, remainingMs(deadline))))
    lines.push_back(line);
  return lines;
}

bool Program::running() {
  if (pid <= 0 || exited) return false;
  if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
  return !exited;
}

void Program::signal(int number) {
  if (running()) kill(pid, number);
}

int Program::waitExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pid > 0 ? status : -1;
}

std::string Program::errorText() const {
  std::string text;
  if (errFd < 0) return text;
  char buffer[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(errFd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

bool runTool(const std::vector<std::string>& argv, std::string* out) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  pid_t pid = spawn(argv, pipeFds[1], -1);
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return false;
  if (out) *out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned long findWindow(const std::string& title, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::string found;
    runTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &found);
    std::istringstream in(found);
    std::vector<unsigned long> ids;
    unsigned long id;
    while (in >> id) ids.push_back(id);
    if (ids.size() == 1) return ids[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < deadline);
  return 0;
}

bool dragVertically(unsigned long window, int x, int fromY, int toY) {
  const std::string id = std::to_string(window);
  auto moveTo = [&](std::vector<std::string>& script, int y) {
    script.insert(script.end(), {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
  };
  std::vector<std::string> script{"xdotool"};
  moveTo(script, fromY);
  script.insert(script.end(), {"sleep", "0.1", "mousedown", "1", "sleep", "0.1"});
  // Several motion events with the button held, as a hand makes them.
  const int step = toY > fromY ? 8 : -8;
  for (int y = fromY + step; step > 0 ? y < toY : y > toY; y += step) {
    moveTo(script, y);
    script.insert(script.end(), {"sleep", "0.02"});
  }
  moveTo(script, toY);
  script.insert(script.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.1"});
  return runTool(script);
}

}  // namespace faults
