// Helpers for the fault tests that run the real programs: a child process whose standard output
// is followed line by line with a deadline and that can be made to vanish with a signal, and
// short runs of the X tools (xdotool) that find and drive the viewer's window.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace faults {

class Program {
public:
  // argv[0] is a path. Standard output comes back through nextLine(); standard error is kept.
  explicit Program(const std::vector<std::string>& argv);
  ~Program();  // kills a process that still runs and reaps it
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid > 0; }
  // The next line of standard output without its newline; false when none came in time.
  bool nextLine(std::string& line, int timeoutMs);
  // Reads lines until one begins with `prefix`; that line is stored in `line`.
  bool waitForPrefix(const std::string& prefix, std::string& line, int timeoutMs);
  // Every line that arrives until the output has been silent for `quietMs`, or `limitMs` passed.
  std::vector<std::string> linesUntilQuiet(int quietMs, int limitMs);
  // True while the process has not exited.
  bool running();
  void signal(int number);
  // The wait status, or -1 when the process did not end in time.
  int waitExit(int timeoutMs);
  // What the process wrote on standard error so far.
  std::string errorText() const;

private:
  bool fill(int timeoutMs);

  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  bool exited = false;
  int status = 0;
  std::string pending;
};

// Runs a tool to its end; its standard output goes to `out` when given. True on exit status 0.
bool runTool(const std::vector<std::string>& argv, std::string* out = nullptr);

// The one visible window whose title is exactly `title`, or 0 when none showed in time.
unsigned long findWindow(const std::string& title, int timeoutMs);

// Presses the left button at (x, fromY) in the window, drags to (x, toY) and releases it there.
bool dragVertically(unsigned long window, int x, int fromY, int toY);

}  // namespace faults
