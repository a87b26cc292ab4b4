// A program that a test runs as a child process: its standard output followed line by line with
// a deadline, its standard error kept, and the process stopped and reaped however the test ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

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
  bool nextLine(std::string& line, int timeoutMs = 5000);
  // Reads lines until one equals `text`.
  bool waitForLine(const std::string& text, int timeoutMs = 5000);
  // Reads lines until one begins with `prefix`; that line is stored in `line`.
  bool waitForPrefix(const std::string& prefix, std::string& line, int timeoutMs = 5000);
  // Every line that arrives until the output has been silent for `quietMs`, or `limitMs` passed.
  std::vector<std::string> linesUntilQuiet(int quietMs, int limitMs);
  // Every line read so far, in order.
  const std::vector<std::string>& seen() const { return seenLines; }
  // The raw bytes of standard output until it ends (not split into lines).
  std::string readToEnd(int timeoutMs);

  // True while the process has not exited (reaps it when it has).
  bool running();
  // Sends the signal to a process that still runs.
  void signal(int number);
  // Waits for the exit; the wait status, or -1 when the process did not end in time.
  int waitExit(int timeoutMs = 5000);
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
// after which the tool is stopped).
struct ToolResult {
  int status = -1;
  std::string out;
  bool ok() const;  // exited with status 0
};
ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs = 15000);

}  // namespace testsupport
