// Receiving one surface (vertex array, then connectivity array) from a loopback peer through
// DataReceiver::receiveNewData, called in a tight loop and called as the viewer's 0.1 s timer
// calls it, beside a plain loop of blocking reads of the same bytes.
#include "BenchSupport.h"

#include "DataReceiver.h"
#include "RawTCPport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The client port the viewer's receiver uses, counting what passes through its reads.
class CountingClient : public RawTCPclient {
public:
  CountingClient(const char* host, int port) : RawTCPclient(host, port) {}
  int read(void* buffer, int length) override {
    int n = RawTCPclient::read(buffer, length);
    ++reads;
    if (n > 0) bytes += n;
    return n;
  }
  long reads = 0;
  long long bytes = 0;
};

// Header reads: count, type and name of two arrays, each field arriving whole.
constexpr int kHeaderReads = 6;
constexpr int kHeaderBytes = 2 * 76;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ReceiveCounts {
  long calls = 0;
  long callsWithReads = 0;
  double longestCall = 0;  // seconds
};

// Calls receiveNewData until both arrays of one surface are handed over; `pause` runs before
// every call (the timer's period). Gives false when the surface did not come within 60 s.
template <typename Pause>
bool receiveOneSurface(DataReceiver& receiver, CountingClient& port, ReceiveCounts& counts,
                       Pause pause) {
  char name[128];
  int count = 0, typeCode = 0;
  char* arrays[2] = {nullptr, nullptr};
  int got = 0;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (got < 2) {
    pause();
    long readsBefore = port.reads;
    auto start = Clock::now();
    char* payload = receiver.receiveNewData(name, &count, &typeCode);
    counts.longestCall = std::max(counts.longestCall, seconds(Clock::now() - start));
    ++counts.calls;
    if (port.reads != readsBefore) ++counts.callsWithReads;
    if (payload) arrays[got++] = payload;
    if ((counts.calls & 1023) == 0 && Clock::now() > deadline) break;
  }
  delete[] arrays[0];
  delete[] arrays[1];
  return got == 2;
}

void reportReceive(benchmark::State& state, const CountingClient& port, const ReceiveCounts& c,
                   size_t surfaceBytes) {
  using benchmark::Counter;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["calls"] = Counter(static_cast<double>(c.calls), Counter::kAvgIterations);
  state.counters["calls_with_reads"] =
      Counter(static_cast<double>(c.callsWithReads), Counter::kAvgIterations);
  state.counters["reads"] = Counter(static_cast<double>(port.reads), Counter::kAvgIterations);
  double payloadReads = static_cast<double>(port.reads) - kHeaderReads * iterations;
  double payloadBytes = static_cast<double>(port.bytes) - kHeaderBytes * iterations;
  state.counters["kB_per_payload_read"] = payloadReads > 0 ? payloadBytes / payloadReads / 1024 : 0;
  state.counters["longest_call_ms"] = c.longestCall * 1e3;
  state.SetBytesProcessed(static_cast<int64_t>(surfaceBytes) * state.iterations());
}

// Opens the peer and the receiver's counting port; null (and the benchmark marked) on failure.
CountingClient* connectReceiver(benchmark::State& state, SurfacePeer& peer) {
  auto* port = new CountingClient("127.0.0.1", peer.port());
  if (!port->isAlive() || !peer.accept()) {
    delete port;
    state.SkipWithError("no loopback connection");
    return nullptr;
  }
  return port;
}

void receiveTight(benchmark::State& state) {
  const auto& bytes = wireSurface(state.range(0));
  SurfacePeer peer(bytes);
  CountingClient* port = connectReceiver(state, peer);
  if (!port) return;
  DataReceiver receiver(port);
  ReceiveCounts counts;
  for (auto _ : state) {
    peer.send();
    if (!receiveOneSurface(receiver, *port, counts, [] {})) {
      state.SkipWithError("surface did not arrive");
      break;
    }
  }
  reportReceive(state, *port, counts, bytes.size());
}

// `warmUp` surfaces go through the connection before the measured one: the kernel sizes a
// connection's receive window by what the reader has taken, so the first surface on a new
// connection and a later one arrive in different numbers of reads.
void receiveTimer(benchmark::State& state, int warmUp) {
  const auto& bytes = wireSurface(state.range(0));
  SurfacePeer peer(bytes);
  CountingClient* port = connectReceiver(state, peer);
  if (!port) return;
  DataReceiver receiver(port);
  // pollData arms the next run 0.1 s after a run ends; a surface starts to arrive just after
  // a run, so the first call comes 0.1 s later.
  auto timerPeriod = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  ReceiveCounts counts;
  for (int i = 0; i < warmUp; ++i) {
    peer.send();
    if (!receiveOneSurface(receiver, *port, counts, timerPeriod)) {
      state.SkipWithError("surface did not arrive");
      return;
    }
  }
  counts = ReceiveCounts();
  port->reads = 0;
  port->bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    peer.send();
    bool ok = receiveOneSurface(receiver, *port, counts, timerPeriod);
    state.SetIterationTime(seconds(Clock::now() - start));
    if (!ok) {
      state.SkipWithError("surface did not arrive");
      break;
    }
  }
  reportReceive(state, *port, counts, bytes.size());
}

// The same bytes read with recv() until all have come, into a buffer that is reused
// (`freshBuffer` false) or allocated for each surface as the receiver does.
void plainReads(benchmark::State& state, bool freshBuffer) {
  const auto& bytes = wireSurface(state.range(0));
  SurfacePeer peer(bytes);
  int fd = connectPlain(peer.port());
  if (fd < 0 || !peer.accept()) {
    if (fd >= 0) ::close(fd);
    state.SkipWithError("no loopback connection");
    return;
  }
  const size_t total = bytes.size();
  std::vector<char> reused(total, 1);
  long reads = 0;
  for (auto _ : state) {
    peer.send();
    char* buffer = freshBuffer ? new char[total] : reused.data();
    size_t got = 0;
    while (got < total) {
      ssize_t n = ::recv(fd, buffer + got, total - got, 0);
      ++reads;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer);
    if (freshBuffer) {
      state.PauseTiming();
      delete[] buffer;
      state.ResumeTiming();
    }
    if (got < total) {
      state.SkipWithError("stream ended early");
      break;
    }
  }
  state.counters["reads"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
  ::close(fd);
}

// What the hand-over adds to the transfer: every 4-byte element of both payloads to host order.
void byteOrder(benchmark::State& state) {
  const Surface& s = torus(state.range(0));
  std::vector<char> vertices(s.vertexBytes()), connectivity(s.connectivityBytes());
  std::memcpy(vertices.data(), s.points.data(), s.vertexBytes());
  std::memcpy(connectivity.data(), s.triangles.data(), s.connectivityBytes());
  for (auto _ : state) {
    DataReceiver::reverseByteOrder(vertices.data(), static_cast<int64_t>(s.points.size()), 4);
    DataReceiver::reverseByteOrder(connectivity.data(), static_cast<int64_t>(s.triangles.size()), 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(vertices.size() + connectivity.size()) *
                          state.iterations());
}

}  // namespace

void registerReceiveBenchmarks() {
  for (int64_t n : surfaceSizes()) {
    std::string size = std::to_string(n);
    benchmark::RegisterBenchmark("Receive/DataReceiver_tight", receiveTight)
        ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Receive/PlainReads", [](benchmark::State& s) { plainReads(s, false); })
        ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Receive/PlainReads_freshbuffer",
                                 [](benchmark::State& s) { plainReads(s, true); })
        ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Receive/ByteOrder", byteOrder)
        ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Receive/DataReceiver_timer",
                                 [](benchmark::State& s) { receiveTimer(s, 0); })
        ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark("Receive/DataReceiver_timer_warm",
                                 [](benchmark::State& s) { receiveTimer(s, 3); })
        ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

    addComparison({"receive " + size + " triangles, tight loop of receiveNewData",
                   "Receive/DataReceiver_tight/" + size, "Receive/PlainReads/" + size, ""});
    addComparison({"receive " + size + " triangles, tight loop: bytes/s",
                   "Receive/DataReceiver_tight/" + size, "Receive/PlainReads/" + size,
                   "bytes_per_second"});
    addComparison({"receive " + size + " triangles, tight loop: reads",
                   "Receive/DataReceiver_tight/" + size, "Receive/PlainReads/" + size, "reads"});
    addComparison({"receive " + size + " triangles, timer-paced (0.1 s runs), new connection: wall time",
                   "Receive/DataReceiver_timer/" + size, "Receive/PlainReads/" + size, ""});
    addComparison({"receive " + size + " triangles, timer-paced, new connection: reads",
                   "Receive/DataReceiver_timer/" + size, "Receive/PlainReads/" + size, "reads"});
    addComparison({"receive " + size + " triangles, timer-paced, 4th surface on the connection: wall time",
                   "Receive/DataReceiver_timer_warm/" + size, "Receive/PlainReads/" + size, ""});
    addComparison({"receive " + size + " triangles, timer-paced, 4th surface: reads",
                   "Receive/DataReceiver_timer_warm/" + size, "Receive/PlainReads/" + size, "reads"});
    addComparison({"  part: plain reads into a fresh buffer per surface",
                   "Receive/PlainReads_freshbuffer/" + size, "Receive/PlainReads/" + size, ""});
    addComparison({"  part: byte-order reversal of both payloads", "Receive/ByteOrder/" + size,
                   "Receive/PlainReads/" + size, ""});
  }
}

}  // namespace bench
