/*
 * Drives the viewer's real window with the external xdotool and ImageMagick import tools through
 * runTool, and reads captures back as binary PPM into an Image. findWindow polls until its
 * deadline, and each other tool helper runs its tool once and reports only whether it succeeded.
 * The pixel helpers reduce an Image to a lit mask or to channel means, so tests compare views by
 * counts of pixels instead of exact colours.
 */
#include "E2eSupport.h"

#include "ChildProcess.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::runTool;
using testsupport::ToolResult;

// Uses the steady clock, so changes to the wall clock cannot stretch or cut short a timeout.
Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

Image Image::crop(int x, int y, int w, int h) const {
  Image part;
  // A rectangle not wholly inside the image yields an empty Image of width 0; for a width of 10,
  // x=8 and w=3 give 11 > 10.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return part;
  part.width = w;
  part.height = h;
  part.rgb.reserve(static_cast<size_t>(w) * h * 3);
  // Copies one row at a time because source rows are width*3 bytes apart, not w*3.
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
    // Reads at most nine digits per call, so the value stays below 10^9; a longer run of digits is
    // cut, and the resulting width or height then fails the 16384 limit.
    while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos])) && pos - start < 9)
      value = value * 10 + (bytes[pos++] - '0');
    // False when no digit stands at pos, for example at the end of the data or at a letter.
    return pos > start;
  };
  if (bytes.compare(0, 2, "P6") != 0) return false;
  pos = 2;
  long width = 0, height = 0, maxval = 0;
  if (!nextNumber(width) || !nextNumber(height) || !nextNumber(maxval)) return false;
  // With both sides at most 16384, the sample count below is at most about 805 million and cannot
  // overflow size_t.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || maxval <= 0 || maxval > 65535) return false;
  // Exactly one whitespace character separates the header from the samples.
  if (pos >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[pos]))) return false;
  ++pos;
  // A maxval above 255 means two bytes per sample, read most significant first.
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  const size_t samples = static_cast<size_t>(width) * height * 3;
  // Trailing bytes after the samples are ignored, and too few bytes reject the whole file.
  if (bytes.size() - pos < samples * sampleBytes) return false;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(samples);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
  for (size_t i = 0; i < samples; ++i) {
    long sample = sampleBytes == 2 ? (long{data[2 * i]} << 8) | data[2 * i + 1] : data[i];
    // Rescales to 0 to 255 with rounding, so maxval 1023 maps sample 512 to (130560+511)/1023 =
    // 128, and maxval 255 leaves every sample unchanged.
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
  // A do-while loop, so even a timeout of 0 searches once; the anchors make xdotool's name pattern
  // match the whole title.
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
  // "ppm:-" makes import write PPM to standard output, which parsePpm then reads.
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
  // The whole drag is one xdotool command chain, so it runs in a single process.
  std::vector<std::string> script{"xdotool"};
  moveTo(script, fromY);
  script.insert(script.end(), {"sleep", "0.15", "mousedown", "1", "sleep", "0.15"});
  // Steps of a few pixels with short pauses: each becomes a motion event with the button held.
  const int step = toY > fromY ? 4 : -4;
  // From 100 to 110 this moves to 104 and 108, then to 110 itself; equal ends add no intermediate
  // moves.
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
  // Masks of different sizes count as wholly different.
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
  // With no lit pixels the means stay 0, and no division by zero happens.
  if (means.pixels > 0) {
    means.red = r / means.pixels;
    means.green = g / means.pixels;
    means.blue = b / means.pixels;
  }
  return means;
}

}  // namespace e2e
