// Pieces shared by the benchmarks: a test surface of an exact triangle count, its bytes as the
// simulation puts them on the data connection, a loopback peer that writes those bytes on
// request, the viewer's pipeline and panel set up as main does it, and the summary that sets
// each figure beside its baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The sizes of every surface benchmark, in triangles.
inline const std::vector<int64_t>& surfaceSizes() {
  static const std::vector<int64_t> sizes{10000, 100000, 1000000};
  return sizes;
}

// A closed torus inside [-0.5, 0.5]^3 (the box the viewer's first camera frames), tilted so
// that the view sees its hole. Every point is shared by six triangles, as on a contoured
// surface; the point count is half the triangle count.
struct Surface {
  std::vector<float> points;        // x, y, z per point
  std::vector<int32_t> triangles;   // three point indices per triangle
  int pointCount() const { return static_cast<int>(points.size() / 3); }
  int triangleCount() const { return static_cast<int>(triangles.size() / 3); }
  size_t vertexBytes() const { return points.size() * sizeof(float); }
  size_t connectivityBytes() const { return triangles.size() * sizeof(int32_t); }
};

// Surfaces are built once per size and kept for the whole run.
const Surface& torus(int64_t triangles);

constexpr const char* kVertexName = "vertices iso=0.5 range=0:1";
constexpr const char* kConnectivityName = "connectivity";

// The vertex array (type 4) and then the connectivity array (type 2), big-endian, as they go
// on the wire. Kept for the whole run.
const std::vector<uint8_t>& wireSurface(int64_t triangles);

// A listening socket on 127.0.0.1 (kernel-chosen port) that, once it has accepted its one
// connection, writes the given bytes once for each send() from a thread of its own, blocking
// when the reader falls behind, as the simulation does.
class SurfacePeer {
public:
  explicit SurfacePeer(const std::vector<uint8_t>& bytes);
  ~SurfacePeer();
  SurfacePeer(const SurfacePeer&) = delete;
  SurfacePeer& operator=(const SurfacePeer&) = delete;

  int port() const { return listenPort; }
  // Waits up to 5 s for the connection; false when none came.
  bool accept();
  void send();

private:
  void writeLoop();

  const std::vector<uint8_t>& bytes;
  int listenFd = -1;
  int peerFd = -1;
  int listenPort = 0;
  std::thread writer;
  std::mutex mutex;
  std::condition_variable wake;
  int pending = 0;
  bool stopping = false;
};

// A plain blocking TCP socket connected to 127.0.0.1:port; -1 on failure.
int connectPlain(int port);

// True when an X display can be opened (FLTK ends the process when it cannot).
bool haveDisplay();

// The viewer as main builds it: pipeline, then the shown panel with the 3-D view when there is
// a display (waiting for the view's first draw), or the panel's widgets without showing them.
// Done once; later calls do nothing.
void setUpViewer();
bool viewerShown();

// Fresh copies of a surface's arrays in host order, as the receiver hands them over.
char* freshVertexPayload(const Surface& surface);
char* freshConnectivityPayload(const Surface& surface);
// Feeds one surface to the viewer's handleArray: the vertex array, then the connectivity
// array. Returns what the second call returned (true when the surface was replaced).
bool rebuildFrom(const Surface& surface);

// Registration of each group, in the order they run.
void registerReceiveBenchmarks();
void registerSurfaceBenchmarks();
void registerIdleBenchmarks();

// One line of the summary: a figure, its baseline and what to compare.
struct Comparison {
  std::string label;
  std::string subject;   // benchmark name without repetition suffixes, e.g. "Rebuild/handleArray/10000"
  std::string baseline;
  std::string counter;   // "" compares the time per iteration; otherwise this user counter
  std::string baselineCounter = "";  // the baseline's counter when it has another name
};
void addComparison(const Comparison& comparison);

// A console reporter that also keeps every repetition and, at the end, prints for each
// comparison the median and the spread (min-max) of both and the ratio of the medians,
// as Markdown.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  SummaryReporter();
  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

private:
  struct Samples {
    std::vector<double> timesMs;
    std::vector<benchmark::UserCounters> counters;
  };
  std::vector<std::pair<std::string, Samples>> samples;
  Samples* find(const std::string& name);
};

}  // namespace bench
