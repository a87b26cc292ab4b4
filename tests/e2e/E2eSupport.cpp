#include "E2eSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  char errPath[] = "/tmp/surfsteer-e2e-err-XXXXXX";
  errFd = mkstemp(errPath);
  if (errFd >= 0) unlink(errPath);

  // Everything the child needs is prepared before the fork: after it, only calls that are safe
  // between fork and exec are made.
  std::vector<std::string> copies(argv);
  std::vector<char*> args;
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();

  pid = fork();
  if (pid == 0) {
    // A test that crashes or is killed by ctest's time-out must not leave the viewer running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(pipeFds[1], 1);
    if (errFd >= 0) dup2(errFd, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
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

std::string ChildProcess::readToEnd(int timeoutMs) {
  const auto deadline = after(timeoutMs);
  while (!outputEnded && remainingMs(deadline) > 0) fill(remainingMs(deadline));
  std::string all;
  all.swap(pending);
  return all;
}

int ChildProcess::waitExit(int timeoutMs) {
  if (pid <= 0) return -1;
  const auto deadline = after(timeoutMs);
  while (!exited) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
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
  while ((n = pread(errFd, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

bool ToolResult::ok() const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs) {
  ToolResult result;
  ChildProcess tool(argv);
  if (!tool.started()) return result;
  const auto deadline = after(timeoutMs);
  result.out = tool.readToEnd(timeoutMs);
  result.status = tool.waitExit(remainingMs(deadline));
  return result;
}

Image Image::crop(int x, int y, int w, int h) const {
  Image part;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return part;
  part.width = w;
  part.height = h;
  part.rgb.reserve(static_cast<size_t>(w) * h * 3);
  for (int row = y; row < y + h; ++row) {
    const uint8_t* start = at(x, row);
    part.rgb.insert(part.rgb.end(), start, start + 3 * w);
  }
  return part;
}

bool parsePpm(const std::string& bytes, Image& image) {
  size_t pos = 0;
  // Header fields are separated by whitespace, and a '#' starts a comment up to the line end.
  auto nextNumber = [&](long& value) {
    for (;;) {
      while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
      if (pos < bytes.size() && bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    size_t start = pos;
    value = 0;
    while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos])) && pos - start < 9)
      value = value * 10 + (bytes[pos++] - '0');
    return pos > start;
  };
  if (bytes.compare(0, 2, "P6") != 0) return false;
  pos = 2;
  long width = 0, height = 0, maxval = 0;
  if (!nextNumber(width) || !nextNumber(height) || !nextNumber(maxval)) return false;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || maxval <= 0 || maxval > 65535) return false;
  // Exactly one whitespace character separates the header from the samples.
  if (pos >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[pos]))) return false;
  ++pos;
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  const size_t samples = static_cast<size_t>(width) * height * 3;
  if (bytes.size() - pos < samples * sampleBytes) return false;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(samples);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
  for (size_t i = 0; i < samples; ++i) {
    long sample = sampleBytes == 2 ? (long{data[2 * i]} << 8) | data[2 * i + 1] : data[i];
    image.rgb[i] = static_cast<uint8_t>((sample * 255 + maxval / 2) / maxval);
  }
  return true;
}

namespace {

std::string windowText(unsigned long window) { return std::to_string(window); }

std::vector<unsigned long> parseWindowIds(const std::string& text) {
  std::vector<unsigned long> ids;
  std::istringstream in(text);
  unsigned long id;
  while (in >> id) ids.push_back(id);
  return ids;
}

}  // namespace

unsigned long findWindow(const std::string& title, int timeoutMs) {
  const auto deadline = after(timeoutMs);
  do {
    ToolResult found = runTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 5000);
    std::vector<unsigned long> ids = parseWindowIds(found.out);
    // A window of a viewer that has just been stopped may still be listed for a moment.
    if (ids.size() == 1) return ids[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < deadline);
  return 0;
}

bool captureWindow(unsigned long window, Image& image) {
  ToolResult shot = runTool({"import", "-window", windowText(window), "ppm:-"});
  return shot.ok() && parsePpm(shot.out, image);
}

bool saveWindow(unsigned long window, const std::string& target) {
  return runTool({"import", "-window", windowText(window), target}).ok();
}

bool dragVertically(unsigned long window, int x, int fromY, int toY) {
  const std::string id = windowText(window);
  auto moveTo = [&](std::vector<std::string>& script, int y) {
    script.insert(script.end(), {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
  };
  std::vector<std::string> script{"xdotool"};
  moveTo(script, fromY);
  script.insert(script.end(), {"sleep", "0.15", "mousedown", "1", "sleep", "0.15"});
  // Steps of a few pixels with short pauses: each becomes a motion event with the button held.
  const int step = toY > fromY ? 4 : -4;
  for (int y = fromY + step; (step > 0) ? y < toY : y > toY; y += step) {
    moveTo(script, y);
    script.insert(script.end(), {"sleep", "0.02"});
  }
  moveTo(script, toY);
  script.insert(script.end(), {"sleep", "0.2", "mouseup", "1", "sleep", "0.1"});
  return runTool(script, 30000).ok();
}

bool lit(const uint8_t* pixel) { return pixel[0] > 24 || pixel[1] > 24 || pixel[2] > 24; }

std::vector<bool> litMask(const Image& image) {
  std::vector<bool> mask(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) mask[static_cast<size_t>(y) * image.width + x] = lit(image.at(x, y));
  return mask;
}

size_t countLit(const std::vector<bool>& mask) {
  size_t n = 0;
  for (bool b : mask) n += b ? 1 : 0;
  return n;
}

size_t countDifferent(const std::vector<bool>& a, const std::vector<bool>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

ChannelMeans litMeans(const Image& image) {
  ChannelMeans means;
  double r = 0, g = 0, b = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      if (!lit(p)) continue;
      r += p[0];
      g += p[1];
      b += p[2];
      ++means.pixels;
    }
  if (means.pixels > 0) {
    means.red = r / means.pixels;
    means.green = g / means.pixels;
    means.blue = b / means.pixels;
  }
  return means;
}

}  // namespace e2e
