// Helpers for the fault tests that run the real programs (as testsupport::ChildProcess): short
// runs of the X tool xdotool that find and drive the viewer's window.
#pragma once

#include <string>

namespace faults {

// The one visible window whose title is exactly `title`, or 0 when none showed in time.
unsigned long findWindow(const std::string& title, int timeoutMs);

// Presses the left button at (x, fromY) in the window, drags to (x, toY) and releases it there.
bool dragVertically(unsigned long window, int x, int fromY, int toY);

}  // namespace faults
