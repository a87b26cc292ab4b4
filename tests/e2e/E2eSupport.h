// Helpers for the end-to-end tests: the X tools that find, drive and photograph the viewer's
// real window (xdotool, ImageMagick's import), and a small RGB image read from binary PPM. The
// programs themselves run as testsupport::ChildProcess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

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
