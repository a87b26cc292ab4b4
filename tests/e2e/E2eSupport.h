// Helpers for the end-to-end tests: child processes whose standard output is followed line by
// line with a deadline, the X tools that find, drive and photograph the viewer's real window
// (xdotool, ImageMagick's import), and a small RGB image read from binary PPM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A program run with its standard output on a pipe and its standard error in a temporary file.
// It dies with the test process (parent-death signal), and the destructor stops it (SIGTERM,
// then SIGKILL) and reaps it, so a failing test leaves nothing running.
class ChildProcess {
public:
  // argv[0] is a path, or a program name looked up in PATH.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid > 0; }

  // The next line of standard output without its newline; false when none came in time or the
  // output ended.
  bool nextLine(std::string& line, int timeoutMs);
  // Reads lines until one equals `text`.
  bool waitForLine(const std::string& text, int timeoutMs);
  // Reads lines until one begins with `prefix`; that line is stored in `line`.
  bool waitForPrefix(const std::string& prefix, std::string& line, int timeoutMs);
  // Every line read so far, in order.
  const std::vector<std::string>& seen() const { return seenLines; }
  // The raw bytes of standard output until it ends (not split into lines).
  std::string readToEnd(int timeoutMs);

  // Waits for the exit; the wait status, or -1 when the process did not end in time.
  int waitExit(int timeoutMs);
  // SIGTERM, a wait, then SIGKILL; returns the wait status.
  int stop(int timeoutMs = 3000);
  // What the process wrote on standard error so far.
  std::string errorText() const;

private:
  bool fill(int timeoutMs);

  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  bool exited = false;
  bool outputEnded = false;
  int status = 0;
  std::string pending;
  std::vector<std::string> seenLines;
};

// Runs a short-lived tool to its end; its standard output and wait status (-1 on a time-out,
// after which the tool is killed).
struct ToolResult {
  int status = -1;
  std::string out;
  bool ok() const;
};
ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs = 15000);

// A picture in 8-bit RGB, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
  Image crop(int x, int y, int w, int h) const;
};

// Reads a binary PPM (P6, maxval up to 65535, comments allowed); false on anything else.
bool parsePpm(const std::string& bytes, Image& image);

// The visible top-level window with exactly this title, once there is exactly one; 0 when
// none came in time.
unsigned long findWindow(const std::string& title, int timeoutMs);
// A photograph of the window and its child windows, as the X server shows them.
bool captureWindow(unsigned long window, Image& image);
// Writes a photograph of the window to a file in a format that ImageMagick takes from the
// prefix ("png:/path").
bool saveWindow(unsigned long window, const std::string& target);
// Presses button 1 at (x, fromY) in window coordinates, moves in small steps with short waits to
// (x, toY), so the toolkit sees a drag, and releases there.
bool dragVertically(unsigned long window, int x, int fromY, int toY);

// A pixel is lit when one of its channels stands clearly above the black background.
bool lit(const uint8_t* pixel);
// The lit pixels of an image, as a mask in row order.
std::vector<bool> litMask(const Image& image);
size_t countLit(const std::vector<bool>& mask);
// Number of pixels lit in exactly one of the two masks.
size_t countDifferent(const std::vector<bool>& a, const std::vector<bool>& b);

// Mean red, green and blue over the lit pixels of an image.
struct ChannelMeans {
  double red = 0, green = 0, blue = 0;
  size_t pixels = 0;
};
ChannelMeans litMeans(const Image& image);

}  // namespace e2e
