/*
 * Supports the benchmarks: builds torus surfaces with a given triangle count and encodes them as
 * the data channel's byte stream. A loopback listener serves that stream, and its writer thread
 * sends it once per request. The code also brings the viewer up with or without a display and
 * feeds fresh surface copies through handleArray. Surfaces and encodings are built once per
 * triangle count. SummaryReporter keeps each repetition's time and counters while the console
 * reporter prints them. At the end it prints a table of figures beside baselines and a table of
 * every benchmark's counters.
 */
#include "BenchSupport.h"

// VTK's headers (through the render bridge) come before FLTK's and Xlib's: Xlib's macros break them.
#include "Fl_vtk_Window.h"
#include "ControlPanel.h"
#include "SurfaceUpdate.h"
#include "Viewer.h"
#include "ViewerState.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

namespace bench {

namespace {

// Writes the low bytes of value, most significant first; value 0x0102 with 4 bytes gives 00 00 01
// 02.
void putBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One unit is an 8-byte count, a 4-byte type code, a 64-byte name and count 4-byte words, so each
// header takes 76 bytes. The name is cut to 63 characters, which keeps at least one NUL.
void appendUnit(std::vector<uint8_t>& out, const char* name, int32_t typeCode, const void* elements,
                int64_t count) {
  putBigEndian(out, static_cast<uint64_t>(count), 8);
  putBigEndian(out, static_cast<uint32_t>(typeCode), 4);
  uint8_t field[64] = {};
  std::memcpy(field, name, std::min<size_t>(std::strlen(name), 63));
  out.insert(out.end(), field, field + 64);
  const auto* words = static_cast<const uint32_t*>(elements);
  for (int64_t i = 0; i < count; ++i) putBigEndian(out, words[i], 4);
}

// The triangle count is rounded down to rows × columns × 2. 10000 gives 100 columns, 50 rows, 5000
// points and exactly 10000 triangles. A count below 2 × columns gives no rows and an empty
// surface.
Surface makeTorus(int64_t triangles) {
  // rows x columns quads of two triangles each; the shape of the grid only changes how the
  // surface looks, not its size.
  int columns = triangles >= 1000000 ? 1000 : triangles >= 100000 ? 250 : 100;
  int rows = static_cast<int>(triangles / (2 * columns));
  const double pi = 3.14159265358979323846;
  const double major = 0.3, minor = 0.12, tilt = 0.6;
  Surface s;
  s.points.reserve(static_cast<size_t>(rows) * columns * 3);
  for (int i = 0; i < rows; ++i) {
    double v = 2 * pi * i / rows;
    for (int j = 0; j < columns; ++j) {
      double u = 2 * pi * j / columns;
      double x = (major + minor * std::cos(v)) * std::cos(u);
      double y = (major + minor * std::cos(v)) * std::sin(u);
      double z = minor * std::sin(v);
      s.points.push_back(static_cast<float>(x));
      // Turns the ring by the tilt angle about the x axis.
      s.points.push_back(static_cast<float>(y * std::cos(tilt) - z * std::sin(tilt)));
      s.points.push_back(static_cast<float>(y * std::sin(tilt) + z * std::cos(tilt)));
    }
  }
  s.triangles.reserve(static_cast<size_t>(rows) * columns * 6);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      // The modulo wraps the last row and column onto the first, which closes the grid into a
      // torus; each quad a b d c becomes triangles a-b-d and a-d-c.
      int a = i * columns + j;
      int b = i * columns + (j + 1) % columns;
      int c = ((i + 1) % rows) * columns + j;
      int d = ((i + 1) % rows) * columns + (j + 1) % columns;
      for (int k : {a, b, d, a, d, c}) s.triangles.push_back(k);
    }
  }
  return s;
}

}  // namespace

const Surface& torus(int64_t triangles) {
  // The returned reference stays valid because map entries do not move when others are added.
  static std::map<int64_t, Surface> made;
  auto it = made.find(triangles);
  if (it == made.end()) it = made.emplace(triangles, makeTorus(triangles)).first;
  return it->second;
}

const std::vector<uint8_t>& wireSurface(int64_t triangles) {
  static std::map<int64_t, std::vector<uint8_t>> made;
  auto it = made.find(triangles);
  if (it == made.end()) {
    const Surface& s = torus(triangles);
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * 76 + s.vertexBytes() + s.connectivityBytes());
    // The vertex unit is sent with type code 4 and the connectivity unit with type code 2.
    appendUnit(bytes, kVertexName, 4, s.points.data(), static_cast<int64_t>(s.points.size()));
    appendUnit(bytes, kConnectivityName, 2, s.triangles.data(),
               static_cast<int64_t>(s.triangles.size()));
    it = made.emplace(triangles, std::move(bytes)).first;
  }
  return it->second;
}

// Port 0 lets the kernel pick a free loopback port, and getsockname reads it back. listenPort is
// assigned only if bind, listen and getsockname all succeed.
SurfacePeer::SurfacePeer(const std::vector<uint8_t>& data) : bytes(data) {
  listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listenFd, 5) == 0 &&
      ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    listenPort = ntohs(address.sin_port);
}

// Setting stopping under the lock and notifying wakes a waiting writer. The shutdown releases a
// writer blocked in send. Joining before the close keeps the writer off a closed descriptor.
SurfacePeer::~SurfacePeer() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  // A writer blocked on a reader that has gone away is released by the shutdown.
  if (peerFd >= 0) ::shutdown(peerFd, SHUT_RDWR);
  if (writer.joinable()) writer.join();
  if (peerFd >= 0) ::close(peerFd);
  if (listenFd >= 0) ::close(listenFd);
}

bool SurfacePeer::accept() {
  pollfd p{listenFd, POLLIN, 0};
  // Waits at most 5000 ms for the viewer to connect; the writer thread starts only after a
  // connection is accepted.
  if (::poll(&p, 1, 5000) != 1) return false;
  peerFd = ::accept(listenFd, nullptr, nullptr);
  if (peerFd < 0) return false;
  writer = std::thread([this] { writeLoop(); });
  return true;
}

// Each call queues one full transmission of the byte buffer; calls made while a transmission runs
// are counted, not lost.
void SurfacePeer::send() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++pending;
  }
  wake.notify_one();
}

void SurfacePeer::writeLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return pending > 0 || stopping; });
      // Stopping is checked before pending, so queued transmissions are dropped once the peer is
      // being destroyed.
      if (stopping) return;
      --pending;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a send of zero or fewer bytes ends
      // the writer thread.
      ssize_t n = ::send(peerFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
}

int connectPlain(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Returns the connected descriptor, or -1 when nothing listens on the port.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool haveDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

namespace {
bool viewerBuilt = false;
bool viewerIsShown = false;
}  // namespace

// Runs once per process. Without a display, only the panel's widgets are made, because handleArray
// sets the isovalue slider. With a display, events are pumped for up to 10 seconds until the view
// is valid.
void setUpViewer() {
  if (viewerBuilt) return;
  viewerBuilt = true;
  buildPipeline(viewerState);
  if (!haveDisplay()) {
    makeControlPanel();
    return;
  }
  // Static, since the array is handed to FLTK's show.
  static char program[] = "surfsteer";
  static char* argv[] = {program, nullptr};
  showControlPanel(viewerState, argv);
  // The render window adopts the view's window and context at the view's first draw.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!viewerState.view->valid() && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
  viewerIsShown = viewerState.view->valid() != 0;
}

bool viewerShown() { return viewerIsShown; }

// A fresh copy each time, because handleArray takes the payload over and releases it with
// delete[].
char* freshVertexPayload(const Surface& surface) {
  char* payload = new char[surface.vertexBytes()];
  std::memcpy(payload, surface.points.data(), surface.vertexBytes());
  return payload;
}

char* freshConnectivityPayload(const Surface& surface) {
  char* payload = new char[surface.connectivityBytes()];
  std::memcpy(payload, surface.triangles.data(), surface.connectivityBytes());
  return payload;
}

// The vertex array must come first: a connectivity array without a pending vertex array is dropped
// and returns false. Counts are element counts, not bytes.
bool rebuildFrom(const Surface& surface) {
  handleArray(freshVertexPayload(surface), kVertexName, static_cast<int>(surface.points.size()), 4);
  return handleArray(freshConnectivityPayload(surface), kConnectivityName,
                     static_cast<int>(surface.triangles.size()), 2);
}

// ---------------------------------------------------------------------------------------------
// Summary

namespace {

std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> list;
  return list;
}

double toMilliseconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    // Benchmark times arrive in the run's own unit; an unlisted unit is returned unchanged.
    case benchmark::kNanosecond: return value * 1e-6;
    case benchmark::kMicrosecond: return value * 1e-3;
    case benchmark::kMillisecond: return value;
    case benchmark::kSecond: return value * 1e3;
  }
  return value;
}

// Taken by value so sorting leaves the caller's order alone; an even count averages the middle
// two, so {3, 1, 2, 4} gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string number(double v) {
  char text[64];
  double a = std::fabs(v);
  if (a >= 100) std::snprintf(text, sizeof text, "%.0f", v);
  else if (a >= 10) std::snprintf(text, sizeof text, "%.1f", v);
  else if (a >= 1) std::snprintf(text, sizeof text, "%.2f", v);
  else std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

std::string spread(const std::vector<double>& v) {
  if (v.empty()) return "not run";
  double lo = *std::min_element(v.begin(), v.end());
  double hi = *std::max_element(v.begin(), v.end());
  std::string text = number(median(v));
  if (v.size() > 1) text += " (" + number(lo) + "–" + number(hi) + ")";
  return text;
}

}  // namespace

void addComparison(const Comparison& comparison) { comparisons().push_back(comparison); }

SummaryReporter::SummaryReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

// A linear search over a vector keeps the benchmarks in first-report order for the counters table.
SummaryReporter::Samples* SummaryReporter::find(const std::string& name) {
  for (auto& entry : samples)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
  benchmark::ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    // Only plain iteration runs without errors are kept, so aggregate rows such as the mean add no
    // samples. Each repetition adds one time and one counter set.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    Samples* s = find(name);
    if (!s) {
      samples.emplace_back(name, Samples{});
      s = &samples.back().second;
    }
    s->timesMs.push_back(toMilliseconds(run.GetAdjustedRealTime(), run.time_unit));
    s->counters.push_back(run.counters);
  }
}

void SummaryReporter::Finalize() {
  std::ostream& out = GetOutputStream();
  out << "\n## Figures beside their baselines (median of the repetitions, min–max in brackets)\n\n";
  out << "| figure | measured | baseline | ratio |\n|---|---|---|---|\n";
  // An empty counter name collects the times; otherwise it collects that counter from each
  // repetition that has it.
  auto values = [this](const std::string& name, const std::string& counter) {
    std::vector<double> v;
    Samples* s = find(name);
    if (!s) return v;
    for (size_t i = 0; i < s->timesMs.size(); ++i) {
      if (counter.empty()) {
        v.push_back(s->timesMs[i]);
      } else {
        auto it = s->counters[i].find(counter);
        if (it != s->counters[i].end()) v.push_back(it->second.value);
      }
    }
    return v;
  };
  for (const Comparison& c : comparisons()) {
    std::vector<double> a = values(c.subject, c.counter);
    // With no counter of its own, the baseline is read with the subject's counter.
    const std::string& baselineCounter = c.baselineCounter.empty() ? c.counter : c.baselineCounter;
    std::vector<double> b = values(c.baseline, baselineCounter);
    // A comparison whose benchmarks the filter left out is not shown at all.
    if (a.empty() && b.empty()) continue;
    std::string unit = c.counter.empty() ? " ms" : " " + c.counter;
    std::string baselineUnit = c.counter.empty() ? " ms" : " " + baselineCounter;
    // A dash when either side has no samples or the baseline median is zero; 3 ms against 1.5 ms
    // gives "2.00×".
    std::string ratio = (a.empty() || b.empty() || median(b) == 0)
                            ? "—"
                            : number(median(a) / median(b)) + "×";
    out << "| " << c.label << " | " << spread(a) << (a.empty() ? "" : unit) << " | " << spread(b)
        << (b.empty() ? "" : baselineUnit) << " | " << ratio << " |\n";
  }

  out << "\n## Counters (median of the repetitions, min–max in brackets)\n\n";
  out << "| benchmark | time per iteration | counters |\n|---|---|---|\n";
  for (auto& entry : samples) {
    const Samples& s = entry.second;
    std::ostringstream counters;
    if (!s.counters.empty()) {
      bool first = true;
      // Counter names come from the first repetition; a counter missing in later ones only
      // shortens its list.
      for (auto& kv : s.counters.front()) {
        std::vector<double> v;
        for (auto& c : s.counters) {
          auto it = c.find(kv.first);
          if (it != c.end()) v.push_back(it->second.value);
        }
        counters << (first ? "" : ", ") << kv.first << " " << spread(v);
        first = false;
      }
    }
    out << "| " << entry.first << " | " << spread(s.timesMs) << " ms | " << counters.str() << " |\n";
  }
  out.flush();
}

}  // namespace bench
