/*
 * Runs one fuzz input through the viewer's DataReceiver over a real socket pair and checks each
 * array it hands over against a separate one-piece reading of the same bytes. readPlan splits the
 * input into flags, piece lengths and the stream, and readStream predicts the arrays and whether
 * the receiver must close. A Peer on the shared PeerThread then sends the pieces, each only after
 * the receiver has drained the one before. runInput polls receiveNewData and compares every array
 * with the prediction. It passes each array to handleArray alongside a SurfaceModel and checks the
 * built surface and the later pipeline stages. The global viewerState is reset before and after
 * each input.
 */
#include "StreamHarness.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vtkCellArray.h>
#include <vtkConeSource.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "ControlPanel.h"
#include "DataReceiver.h"
#include "IPaddress.h"
#include "RawTCPport.h"
#include "SurfaceUpdate.h"
#include "Viewer.h"
#include "ViewerState.h"

namespace streamfuzz {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any input the fuzzer makes; a receiver that stops making progress for this
// long is stuck, which is a finding of its own.
constexpr auto StuckAfter = std::chrono::seconds(10);
// Larger than the 64-byte name so that bytes from 64 up, preset to NameFill, show any write the
// receiver makes past the name.
constexpr int NameBufferSize = 128;  // the poll timer's buffer
constexpr unsigned char NameFill = 0x5a;
// A unit whose count times element size is larger than this is illegal and must make the receiver
// close.
constexpr int64_t LargestPayload = INT32_MAX;
// A payload this large may fail to be allocated on a small machine; the receiver then closes.
constexpr int64_t MayNotBeAllocated = int64_t{64} << 20;

// ---- what the stream says, read in one piece --------------------------------------------------

struct ExpectedArray {
  // At most 63 characters, cut at the first NUL within the 64-byte field.
  std::string name;
  int count = 0;
  // The wire type, or -1 when the type has no known element size.
  int type = 0;
  std::vector<uint8_t> payload;  // host order
};

// The arrays of every complete unit in stream order; reading stops at the first unfinished or
// illegal unit.
struct StreamReading {
  std::vector<ExpectedArray> arrays;
  bool closes = false;          // an illegal count or size: the receiver must close for good
  bool mayFailToAllocate = false;  // an unfinished unit with a very large payload
};

// Wire types 0 to 5 give their element size, for example type 3 gives 8; any other type gives 0,
// so its unit carries no payload bytes.
int elementSize(int32_t wireType) {
  static const int sizes[] = {1, 2, 4, 8, 4, 8};
  return (wireType >= 0 && wireType <= 5) ? sizes[wireType] : 0;
}

// Example: the bytes 01 02 read as 0x0102, that is 258.
uint64_t bigEndian(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// Each unit is an 8-byte count, a 4-byte type and a 64-byte name, then count times element size
// payload bytes. Example: count 3 of type 2 has a 12-byte payload, 88 bytes in all.
StreamReading readStream(const uint8_t* s, size_t size) {
  StreamReading r;
  size_t at = 0;
  for (;;) {
    // A stream that ends inside a unit is not an error: the arrays read so far stand.
    if (size - at < 8) return r;
    int64_t count = static_cast<int64_t>(bigEndian(s + at, 8));
    at += 8;
    // The count is read as signed, so a first byte with its top bit set makes it negative.
    if (count < 0 || count > INT32_MAX) {
      r.closes = true;
      return r;
    }
    if (size - at < 4) return r;
    int32_t type = static_cast<int32_t>(bigEndian(s + at, 4));
    at += 4;
    int elem = elementSize(type);
    // count is at most INT32_MAX and elem at most 8, so the product fits. Example: count 2^28 of
    // 8-byte elements gives 2^31 bytes, past LargestPayload, so the receiver must close.
    int64_t bytes = count * elem;
    if (bytes > LargestPayload) {
      r.closes = true;
      return r;
    }
    // Set for each unit before its payload is known to be there and cleared once it is, so only an
    // unfinished last unit leaves it true.
    r.mayFailToAllocate = bytes >= MayNotBeAllocated;
    if (size - at < 64) return r;
    const char* name = reinterpret_cast<const char*>(s + at);
    at += 64;
    if (size - at < static_cast<uint64_t>(bytes)) return r;
    r.mayFailToAllocate = false;

    ExpectedArray a;
    a.name.assign(name, std::min<size_t>(strnlen(name, 64), 63));
    a.count = static_cast<int>(count);
    // An unknown type keeps its count but gets type -1 and, since bytes is 0, an empty payload.
    a.type = elem == 0 ? -1 : type;
    a.payload.assign(s + at, s + at + bytes);
    // Reverses the bytes of each element, turning big-endian wire order into little-endian;
    // one-byte elements stay as sent.
    for (int64_t e = 0; elem > 1 && e < count; ++e)
      std::reverse(a.payload.begin() + e * elem, a.payload.begin() + (e + 1) * elem);
    at += static_cast<size_t>(bytes);
    r.arrays.push_back(std::move(a));
  }
}

// ---- what the viewer should make of the arrays --------------------------------------------------

// Elements that can be read as 4-byte values: an array of smaller elements holds fewer.
int fourByteElements(const ExpectedArray& a) {
  // Example: 10 elements of 2 bytes make a 20-byte payload, so only 5 four-byte values can be
  // read.
  int64_t bytes = static_cast<int64_t>(a.payload.size());
  return static_cast<int>(std::min<int64_t>(a.count, bytes / 4));
}

// Predicts the surface: a name starting with 'v' stores pending vertices, and a later name
// starting with 'c' turns them into a triangle list.
struct SurfaceModel {
  bool pending = false;
  std::vector<float> points;       // x, y, z of the pending vertex array
  std::vector<vtkIdType> triangles;  // of the surface last built
  std::vector<float> builtPoints;

  // Returns whether the array should rebuild the surface.
  bool take(const ExpectedArray& a) {
    // An array with an empty name neither stores nor builds anything.
    if (a.name.empty()) return false;
    int usable = fourByteElements(a);
    if (a.name[0] == 'v') {
      // Leftover values are dropped: 7 usable values give 2 points. A new 'v' array replaces any
      // vertices still pending.
      int pointCount = usable / 3;
      points.resize(static_cast<size_t>(pointCount) * 3);
      if (pointCount > 0) std::memcpy(points.data(), a.payload.data(), points.size() * 4);
      pending = true;
      return false;
    }
    // A 'c' array with no pending vertices, and any other first letter, changes nothing.
    if (a.name[0] != 'c' || !pending) return false;
    int pointCount = static_cast<int>(points.size() / 3);
    triangles.clear();
    // Each three 4-byte indices make a triangle; one with any index outside 0 to pointCount-1 is
    // dropped whole. Example: with 4 points, (0, 1, 4) is dropped.
    for (int t = 0; t < usable / 3; ++t) {
      int32_t index[3];
      std::memcpy(index, a.payload.data() + 12 * static_cast<size_t>(t), 12);
      bool inRange = true;
      for (int32_t k : index) inRange = inRange && k >= 0 && k < pointCount;
      if (inRange) triangles.insert(triangles.end(), {index[0], index[1], index[2]});
    }
    // The built points are kept for checkSurface; clearing pending means the next 'c' array needs
    // a fresh 'v' array first.
    builtPoints = points;
    points.clear();
    pending = false;
    return true;
  }
};

// ---- the peer's side of the socket --------------------------------------------------------------

class Peer {
public:
  // Keeps the plan by reference, so the plan must outlive run(). The peer owns fd and closes it in
  // its destructor unless run() already did.
  Peer(int fd, const Plan& plan) : fd(fd), plan(plan) {}
  void run() {
    size_t offset = 0;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
      // The next piece goes out only when the receiver has taken every byte of the last one,
      // so each cut is a point where the receiver finds the stream ending for now.
      if (i > 0 && !waitUntilTaken()) break;
      if (!sendAll(plan.stream + offset, plan.pieces[i])) break;
      offset += plan.pieces[i];
    }
    if (plan.flags & EndWithReset) {
      // Closing with unread input resets the connection (the byte the harness put there).
      close(fd);
      closed = true;
    } else {
      // Shutting down only the writing side gives the receiver end of stream while fd stays open
      // until the destructor.
      shutdown(fd, SHUT_WR);
    }
    // The release store pairs with the acquire load in done().
    finished.store(true, std::memory_order_release);
  }
  bool done() const { return finished.load(std::memory_order_acquire); }
  bool stuck() const { return gaveUp; }
  ~Peer() {
    if (!closed) close(fd);
  }

private:
  // SIOCOUTQ counts bytes sent but not yet taken by the other end. It spins with sched_yield until
  // that reaches zero. Past StuckAfter it sets gaveUp, which runInput reports. A failing ioctl
  // stops sending without setting gaveUp.
  bool waitUntilTaken() {
    auto deadline = Clock::now() + StuckAfter;
    for (;;) {
      int unread = 0;
      if (ioctl(fd, SIOCOUTQ, &unread) != 0) return false;
      if (unread == 0) return true;
      if (Clock::now() > deadline) {
        gaveUp = true;
        return false;
      }
      sched_yield();
    }
  }
  // MSG_NOSIGNAL turns a send to a closed receiver into an error instead of a SIGPIPE that would
  // end the process.
  bool sendAll(const uint8_t* data, size_t length) {
    while (length > 0) {
      ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // the receiver has closed its end
      data += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd;
  const Plan& plan;
  bool closed = false;
  bool gaveUp = false;
  std::atomic<bool> finished{false};
};

// One thread plays the peer for every input in turn: starting a thread per input would cost
// more than the input itself under the sanitizers.
class PeerThread {
public:
  // Starts the thread at first use and hands it one job. Clearing idle makes wait() block until
  // serve() has finished this peer, so call wait() before the peer goes out of scope.
  void run(Peer& peer) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!thread.joinable()) thread = std::thread([this] { serve(); });
    job = &peer;
    idle = false;
    wake.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [this] { return idle; });
  }
  ~PeerThread() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      wake.notify_all();
    }
    if (thread.joinable()) thread.join();
  }

private:
  // The lock is dropped while the peer runs, so run() and wait() are never held up by a send in
  // progress.
  void serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || job != nullptr; });
      // A stop request wins over a job still waiting.
      if (stopping) return;
      Peer* peer = job;
      lock.unlock();
      peer->run();
      lock.lock();
      job = nullptr;
      idle = true;
      wake.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  Peer* job = nullptr;
  bool idle = true;
  bool stopping = false;
};

// A function-local static: one thread for the whole process, joined by the destructor at exit.
PeerThread& peerThread() {
  static PeerThread thread;
  return thread;
}

// ---- checks -------------------------------------------------------------------------------------

std::string describe(size_t index, const std::string& what) {
  return "array " + std::to_string(index) + ": " + what;
}

// Reports at most one failure per cell array, the first id outside 0 to pointCount-1. A null array
// is not checked.
void checkCells(vtkCellArray* cells, vtkIdType pointCount, const char* which,
                std::vector<std::string>& failures) {
  if (!cells) return;
  vtkIdType n = 0;
  const vtkIdType* ids = nullptr;
  cells->InitTraversal();
  while (cells->GetNextCell(n, ids)) {
    for (vtkIdType k = 0; k < n; ++k) {
      if (ids[k] < 0 || ids[k] >= pointCount) {
        failures.push_back(std::string("the pipeline's ") + which + " refer to point " +
                           std::to_string(ids[k]) + " of " + std::to_string(pointCount));
        return;
      }
    }
  }
}

void checkSurface(const SurfaceModel& model, size_t index, std::vector<std::string>& failures) {
  vtkPolyData* output = viewerState.cone->GetOutput();
  vtkPoints* points = output->GetPoints();
  vtkIdType pointCount = points ? points->GetNumberOfPoints() : 0;
  // A count mismatch returns at once, since the byte comparison below would then cover arrays of
  // different lengths.
  if (static_cast<size_t>(pointCount) * 3 != model.builtPoints.size()) {
    failures.push_back(describe(index, "the surface has " + std::to_string(pointCount) +
                                           " points, the vertex array " +
                                           std::to_string(model.builtPoints.size() / 3)));
    return;
  }
  auto* data = points ? vtkFloatArray::SafeDownCast(points->GetData()) : nullptr;
  // Compares raw bytes rather than float values, so NaN coordinates match themselves.
  if (pointCount > 0 && (!data || std::memcmp(data->GetPointer(0), model.builtPoints.data(),
                                              model.builtPoints.size() * 4) != 0))
    failures.push_back(describe(index, "the surface's points differ from the vertex array"));

  std::vector<vtkIdType> triangles;
  bool allTriangles = true;
  vtkCellArray* polys = output->GetPolys();
  vtkIdType n = 0;
  const vtkIdType* ids = nullptr;
  polys->InitTraversal();
  while (polys->GetNextCell(n, ids)) {
    // A cell of other than 3 points fails even when the flattened ids happen to match the model.
    allTriangles = allTriangles && n == 3;
    triangles.insert(triangles.end(), ids, ids + n);
  }
  if (!allTriangles || triangles != model.triangles)
    failures.push_back(describe(index, "the surface's triangles are " +
                                           std::to_string(polys->GetNumberOfCells()) +
                                           ", not the " + std::to_string(model.triangles.size() / 3) +
                                           " triangles in range of the connectivity array"));
  checkCells(polys, pointCount, "triangles", failures);

  // The rest of the pipeline (stripper, normals) takes the surface as the mapper would.
  viewerState.normals->Update();
  vtkPolyData* shaded = viewerState.normals->GetOutput();
  vtkIdType shadedPoints = shaded->GetNumberOfPoints();
  checkCells(shaded->GetStrips(), shadedPoints, "strips", failures);
  checkCells(shaded->GetPolys(), shadedPoints, "polygons", failures);
}

// The pending buffers are freed as char arrays, the form receiveNewData hands payloads over in.
// The flags choose the range state and the command countdown; every other field returns to its
// default.
void resetViewer(uint8_t flags) {
  ViewerState& s = viewerState;
  delete[] reinterpret_cast<char*>(s.vertices);
  s.vertices = nullptr;
  delete[] reinterpret_cast<char*>(s.connectivity);
  s.connectivity = nullptr;
  s.pointCount = 0;
  s.triangleCount = 0;
  s.isoMin = -1;
  s.isoMax = 1;
  s.isoValue = 0;
  s.rangeState = (flags & FixedRange) ? ViewerState::FixedRange : ViewerState::NoDataYet;
  s.commandCountdown = (flags & CommandPending) ? 2 : 0;
  s.valueChanged = 0;
}

// A failing ioctl counts as nothing left to read.
int readableBytes(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

}  // namespace

// Example: first byte 0x02, then 00 05 and 00 00, then a 20-byte stream give pieces of 5, 1 and 14
// bytes. An empty input gives no flags, an empty stream and no pieces.
Plan readPlan(const uint8_t* data, size_t size) {
  Plan plan;
  size_t at = 0;
  int explicitPieces = 0;
  if (size > 0) {
    plan.flags = data[0] & (CommandPending | FixedRange | EndWithReset);
    explicitPieces = data[0] & MaxPieces;
    at = 1;
  }
  std::vector<size_t> lengths;
  // Stops early when fewer than 2 bytes remain; any single byte left over becomes the stream.
  for (int i = 0; i < explicitPieces && size - at >= 2; ++i, at += 2)
    lengths.push_back(std::max<size_t>(1, bigEndian(data + at, 2)));
  plan.stream = data + at;
  plan.streamSize = size - at;
  size_t left = plan.streamSize;
  for (size_t length : lengths) {
    // Lengths left over once the stream is used up are dropped, so the pieces always add up to
    // exactly the stream.
    if (left == 0) break;
    plan.pieces.push_back(std::min(length, left));
    left -= plan.pieces.back();
  }
  if (left > 0) plan.pieces.push_back(left);
  return plan;
}

// The inverse of readPlan: pieces past 31 are dropped, and the low five bits of flags are replaced
// by the piece count. A length of 0 will read back as 1.
std::vector<uint8_t> makeInput(const std::vector<uint8_t>& stream,
                               const std::vector<uint16_t>& pieces, uint8_t flags) {
  size_t n = std::min<size_t>(pieces.size(), MaxPieces);
  std::vector<uint8_t> input{static_cast<uint8_t>((flags & ~MaxPieces) | n)};
  for (size_t i = 0; i < n; ++i) {
    input.push_back(static_cast<uint8_t>(pieces[i] >> 8));
    input.push_back(static_cast<uint8_t>(pieces[i]));
  }
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

void setUpViewer() {
  static bool built = false;
  if (built) return;
  built = true;
  makeControlPanel();
  buildPipeline(viewerState);
}

std::vector<std::string> runInput(const uint8_t* data, size_t size) {
  setUpViewer();
  std::vector<std::string> failures;
  const Plan plan = readPlan(data, size);
  const StreamReading expected = readStream(plan.stream, plan.streamSize);
  // Reset before the receiver exists, so buffers left from the last input cannot count for this
  // one.
  resetViewer(plan.flags);

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    failures.push_back(std::string("socketpair: ") + strerror(errno));
    return failures;
  }
  const int viewerEnd = ends[0];
  // A byte that the peer's end never reads, so its close() at the end resets the connection.
  if (plan.flags & EndWithReset) {
    char unread = 'r';
    if (write(viewerEnd, &unread, 1) != 1) failures.push_back("could not prepare the reset");
  }
  IPaddress peerAddress;
  auto* receiver = new DataReceiver(new RawTCPport(peerAddress, viewerEnd));
  Peer peer(ends[1], plan);
  peerThread().run(peer);

  SurfaceModel model;
  size_t next = 0;
  // Renewed by every array handed over, so only a stall lasting StuckAfter fails.
  auto deadline = Clock::now() + StuckAfter;
  while (failures.empty()) {
    char name[NameBufferSize];
    std::memset(name, NameFill, sizeof name);
    // Neither value can be expected (counts are never negative and an unknown type is -1), so one
    // the receiver leaves unwritten shows as a mismatch.
    int count = -7, type = -7;
    char* payload = receiver->receiveNewData(name, &count, &type);
    if (payload) {
      deadline = Clock::now() + StuckAfter;
      if (next >= expected.arrays.size()) {
        failures.push_back(describe(next, "handed over, but the stream holds no such array"));
        delete[] payload;
        break;
      }
      const ExpectedArray& e = expected.arrays[next];
      size_t nameLength = strnlen(name, 64);
      bool bufferKept = std::all_of(name + 64, name + NameBufferSize,
                                    [](char c) { return static_cast<unsigned char>(c) == NameFill; });
      // A name with no NUL in its 64 bytes, or any fill byte changed, means a write past the name
      // field.
      if (nameLength == 64 || !bufferKept)
        failures.push_back(describe(next, "the name was written past its 64 bytes"));
      else if (std::string(name, nameLength) != e.name)
        failures.push_back(describe(next, "name [" + std::string(name, nameLength) + "], expected [" +
                                              e.name + "]"));
      // The payload is compared only when count and type agree, over the expected payload's
      // length.
      if (count != e.count || type != e.type)
        failures.push_back(describe(next, "count " + std::to_string(count) + " type " +
                                              std::to_string(type) + ", expected count " +
                                              std::to_string(e.count) + " type " +
                                              std::to_string(e.type)));
      else if (!e.payload.empty() && std::memcmp(payload, e.payload.data(), e.payload.size()) != 0)
        failures.push_back(describe(next, "payload differs from the stream's elements"));
      // Stops before handleArray, since the viewer and the model would no longer start from the
      // same array.
      if (!failures.empty()) {
        delete[] payload;
        break;
      }

      bool rebuilds = model.take(e);
      bool rebuilt = handleArray(payload, name, count, type);
      if (rebuilt != rebuilds)
        failures.push_back(describe(next, rebuilt ? "rebuilt the surface unexpectedly"
                                                  : "did not rebuild the surface"));
      // After every array the viewer must have let go of the connectivity buffer.
      if (viewerState.connectivity)
        failures.push_back(describe(next, "the connectivity array is still held"));
      // A vertex array must stay pending with as many points as the model kept.
      if (!e.name.empty() && e.name[0] == 'v' &&
          (!viewerState.vertices ||
           static_cast<size_t>(viewerState.pointCount) * 3 != model.points.size()))
        failures.push_back(describe(next, "the pending vertex array has " +
                                              std::to_string(viewerState.pointCount) + " points, expected " +
                                              std::to_string(model.points.size() / 3)));
      if (rebuilt && rebuilds) checkSurface(model, next, failures);
      ++next;
      continue;
    }
    if (!receiver->isAlive()) break;  // it closed the connection for good
    // Done when the peer has finished and nothing is left unread at the viewer's end.
    if (peer.done() && readableBytes(viewerEnd) == 0) break;
    if (Clock::now() > deadline) {
      failures.push_back("the receiver stopped taking the stream");
      break;
    }
    // Waits up to 50 ms for more input; the result is ignored because the loop checks everything
    // again.
    pollfd wait{viewerEnd, POLLIN, 0};
    poll(&wait, 1, 50);
  }

  // Read before the receiver is deleted.
  bool alive = receiver->isAlive();
  delete receiver;
  // The peer is referenced by the thread, so it must have finished before it leaves scope.
  peerThread().wait();
  resetViewer(plan.flags);

  if (peer.stuck()) failures.push_back("the receiver stopped reading the stream");
  if (failures.empty() && next < expected.arrays.size())
    failures.push_back(describe(next, "never handed over (" + std::to_string(expected.arrays.size()) +
                                          " in the stream)"));
  if (failures.empty() && expected.closes && alive)
    failures.push_back("an illegal count or size left the connection open");
  // A huge unfinished unit excuses a close, since its payload may not be allocated.
  if (failures.empty() && !expected.closes && !alive && !expected.mayFailToAllocate)
    failures.push_back("the connection was closed though the stream is legal");
  return failures;
}

}  // namespace streamfuzz
