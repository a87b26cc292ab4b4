/*
 * Drives the X server through the xdotool program. findWindow repeats an exact-title search until
 * exactly one visible window matches; dragVertically builds one chained xdotool command for a
 * whole press, drag and release and runs it once.
 */
#include "FaultProcess.h"

#include "ChildProcess.h"

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::runTool;

}  // namespace

unsigned long findWindow(const std::string& title, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The do-while searches at least once even with a zero timeout.
  do {
    std::istringstream in(runTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out);
    std::vector<unsigned long> ids;
    unsigned long id;
    while (in >> id) ids.push_back(id);
    // No match or several matches both keep polling.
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
  // Intermediate moves go 8 pixels at a time and stop short of toY: dragging 90 to 290 moves
  // through 98, 106, …, 282, then to 290.
  for (int y = fromY + step; step > 0 ? y < toY : y > toY; y += step) {
    moveTo(script, y);
    script.insert(script.end(), {"sleep", "0.02"});
  }
  moveTo(script, toY);
  script.insert(script.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.1"});
  // One run carries the whole gesture, with up to 30 s for it to finish.
  return runTool(script, 30000).ok();
}

}  // namespace faults
