// surfsteer-seeds: writes the seed corpus of the stream fuzzer into a directory. One seed for
// each kind of hostile stream the viewer must survive, and, when the path of surfsteer-sim is
// given, real streams recorded from it, each cut in a few ways.
//
//   surfsteer-seeds DIR [PATH-OF-surfsteer-sim]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "StreamHarness.h"

// Lets posix_spawn hand the simulator the same environment this tool runs with.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using streamfuzz::makeInput;

// Appends the low `bytes` bytes of value, most significant first, and drops any higher ones: value
// 0x0102 with 4 bytes gives 00 00 01 02.
void putBigEndian(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A unit's header: count, type code and the 64-byte name field. A name of 64 characters or
// more fills the field without a NUL.
Bytes header(int64_t count, int32_t type, const std::string& name) {
  Bytes out;
  // A negative count goes out in two's complement, so -2 becomes FF FF FF FF FF FF FF FE and the
  // receiver reads it back as negative. Every header is 8 + 4 + 64 = 76 bytes, which fieldPieces
  // relies on.
  putBigEndian(out, static_cast<uint64_t>(count), 8);
  putBigEndian(out, static_cast<uint32_t>(type), 4);
  uint8_t field[64] = {};
  // Names longer than 64 characters are cut to 64. A shorter name leaves zeros behind it, so the
  // field holds a NUL only when the name is under 64 characters.
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 64));
  out.insert(out.end(), field, field + 64);
  return out;
}

// The payload is each float's bit pattern, written big-endian. The type defaults to code 4 (4-byte
// elements) but can be overridden so the same bytes arrive under another code.
Bytes floats(const std::string& name, const std::vector<float>& values, int32_t type = 4) {
  Bytes out = header(static_cast<int64_t>(values.size()), type, name);
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putBigEndian(out, bits, 4);
  }
  return out;
}

// Code 2 also has 4-byte elements, so each value is written as its 32 bits.
Bytes ints(const std::string& name, const std::vector<int32_t>& values, int32_t type = 2) {
  Bytes out = header(static_cast<int64_t>(values.size()), type, name);
  for (int32_t v : values) putBigEndian(out, static_cast<uint32_t>(v), 4);
  return out;
}

// A unit with raw payload bytes, for element sizes other than 4.
Bytes raw(const std::string& name, int32_t type, int64_t count, const Bytes& payload) {
  // Count and payload are independent here, so a seed can claim more or fewer elements than the
  // bytes it carries.
  Bytes out = header(count, type, name);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A length beyond the stream yields the whole stream.
Bytes cut(const Bytes& stream, size_t length) {
  return Bytes(stream.begin(), stream.begin() + static_cast<long>(std::min(length, stream.size())));
}

// Four points of three coordinates each (12 floats) and two triangles of three indices into them.
const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<int32_t> twoTriangles = {0, 1, 2, 0, 2, 3};
const std::string squareName = "vertices iso=0.25 range=-1.5:2";

// One vertex unit followed by one connectivity unit. With the defaults the vertex unit is 76 + 48
// bytes and the connectivity unit 76 + 24, so a frame is 224 bytes.
Bytes frame(const std::string& vertexName = squareName) {
  return join({floats(vertexName, square), ints("connectivity", twoTriangles)});
}

// Piece lengths that end at every field of the units in `stream` (count, type, name, payload).
std::vector<uint16_t> fieldPieces(const Bytes& stream) {
  // Walks the units by decoding each header the way the receiver does. Each unit gives the pieces
  // 8, 4 and 64, then its payload length.
  std::vector<uint16_t> pieces;
  size_t at = 0;
  // Stops when fewer than one header's bytes remain, or when a unit's four pieces would pass
  // MaxPieces.
  while (at + 76 <= stream.size() && pieces.size() + 4 <= streamfuzz::MaxPieces) {
    uint64_t count = 0;
    for (int i = 0; i < 8; ++i) count = (count << 8) | stream[at + i];
    uint32_t type = 0;
    for (int i = 0; i < 4; ++i) type = (type << 8) | stream[at + 8 + i];
    static const int sizes[] = {1, 2, 4, 8, 4, 8};
    // Unknown type codes count as an empty payload, so the walk goes on directly after the header.
    // For frame() the vertex unit (count 12, type 4) gives 48 and the connectivity unit (count 6,
    // type 2) gives 24. That yields 8,4,64,48,8,4,64,24 and ends at byte 224.
    size_t payload = type <= 5 ? count * sizes[type] : 0;
    pieces.insert(pieces.end(), {8, 4, 64});
    // An empty payload adds no piece. A payload longer than 65535 is capped to fit a uint16_t
    // piece.
    if (payload > 0) pieces.push_back(static_cast<uint16_t>(std::min<size_t>(payload, 65535)));
    at += 76 + payload;
  }
  return pieces;
}

// A list of n pieces, each one byte long.
std::vector<uint16_t> bytewise(size_t n = streamfuzz::MaxPieces) { return std::vector<uint16_t>(n, 1); }

// Writes one seed file named after the seed. A failed write is reported and returns false, but the
// callers still write the remaining seeds.
bool writeSeed(const std::string& dir, const std::string& name, const Bytes& input) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  if (!out) {
    std::fprintf(stderr, "surfsteer-seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
    return false;
  }
  return true;
}

bool writeHandMade(const std::string& dir) {
  using namespace streamfuzz;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Seed {
    const char* name;
    Bytes input;
  };
  // Built once, so the cut and reset seeds below are taken from exactly the same bytes as
  // frame-whole.
  Bytes oneFrame = frame();
  const Seed seeds[] = {
      {"frame-whole", makeInput(oneFrame, {})},
      {"frame-cut-at-every-field", makeInput(oneFrame, fieldPieces(oneFrame))},
      {"frame-byte-by-byte", makeInput(oneFrame, bytewise())},
      {"vertex-name-without-equals", makeInput(frame("vertices"), {})},
      {"vertex-name-with-one-equals", makeInput(frame("v iso=0.5"), {})},
      {"vertex-name-numbers-unreadable", makeInput(join({frame("v=abc=x:y"), frame("v==:")}), {})},
      {"vertex-name-fills-field-without-nul",
       makeInput(frame("v iso=1 range=0:2 " + std::string(64, 'x')), {})},
      {"fixed-range-names-without-equals", makeInput(frame("vertices"), {}, FixedRange)},
      {"command-pending-isovalue-moves",
       makeInput(join({frame("v=0.1=0:1"), frame("v=0.2=0:1"), frame("v=0.3=-1:3")}), {}, CommandPending)},
      {"names-empty-and-other",
       makeInput(join({floats("", square), floats("vertices=0=0:1", square), ints("x-other", {1, 2, 3}),
                       ints("connectivity", twoTriangles)}),
                 {})},
      {"connectivity-before-vertices",
       makeInput(join({ints("connectivity", twoTriangles), frame()}), {})},
      {"connectivity-twice", makeInput(join({frame(), ints("connectivity", twoTriangles)}), {})},
      {"two-vertex-arrays-then-connectivity",
       makeInput(join({floats("v=0=0:1", {5, 5, 5}), frame()}), {})},
      {"indices-out-of-range",
       makeInput(join({floats("v=0.5=0:1", {0, 0, 0, 1, 0, 0, 0, 1, 0}),
                       ints("connectivity", {0, 1, 2, -1, 0, 1, 0, 3, 1, INT_MAX, 0, 1, INT_MIN, 1, 2,
                                             2, 1, 0})}),
                 {})},
      {"degenerate-triangles",
       makeInput(join({floats("v=0=0:1", square), ints("c", {0, 0, 0, 1, 1, 2, 3, 3, 3})}), {})},
      {"nan-and-infinite-coordinates",
       makeInput(join({floats("v=nan=inf:-inf", {nan, 0, 0, inf, -inf, 0, 0, 0, nan}),
                       ints("c", {0, 1, 2})}),
                 {})},
      {"trailing-elements",
       makeInput(join({floats("v=0=0:1", {0, 0, 0, 1, 0, 0, 0, 1, 0, 9}), ints("c", {0, 1, 2, 2, 1, 0, 7})}),
                 {})},
      {"count-zero",
       makeInput(join({floats("v=0=0:1", {}), ints("c", {}), frame()}), fieldPieces(frame()))},
      {"short-payload-stream-ends", makeInput(cut(oneFrame, 76 + 20), {})},
      {"short-payload-stream-ends-in-connectivity", makeInput(cut(oneFrame, oneFrame.size() - 5), bytewise(3))},
      {"one-byte-elements-as-vertices",
       makeInput(join({raw("v=0=0:1", 0, 9, Bytes(9, 0x3f)), raw("c", 1, 6, Bytes(12, 0)),
                       raw("v=0=0:1", 0, 40, Bytes(40, 0x3f)), raw("c", 0, 12, Bytes(12, 0))}),
                 {})},
      {"odd-type-codes",
       makeInput(join({raw("v=1=0:2", 9, 5, {}), raw("c", -1, 3, {}), raw("v=1=0:2", 3, 6, Bytes(48, 0x40)),
                       raw("c", 5, 3, Bytes(24, 0)), raw("v", INT32_MAX, 1000, {}), raw("c", INT32_MIN, 7, {}),
                       frame()}),
                 {})},
      {"negative-count-minus-two", makeInput(join({frame(), header(-2, 4, "v=0=0:1"), frame()}), {})},
      {"negative-count-lowest", makeInput(join({header(INT64_MIN, 4, "v"), frame()}), {})},
      {"count-two-to-31", makeInput(join({header(int64_t{1} << 31, 0, "v"), frame()}), {})},
      {"count-largest", makeInput(header(INT64_MAX, 4, "v"), {})},
      {"count-eight-byte-elements-two-to-28", makeInput(header(int64_t{1} << 28, 3, "v"), {})},
      {"count-largest-one-byte-elements-unfinished",
       makeInput(join({header(INT32_MAX, 0, "v=0=0:1"), Bytes(100, 1)}), {})},
      {"count-large-floats-unfinished",
       makeInput(join({header(100000000, 4, "v=0=0:1"), Bytes(1000, 1)}), {8, 4, 64, 500})},
      {"reset-in-the-name", makeInput(cut(oneFrame, 40), {10, 10}, EndWithReset)},
      {"reset-after-a-frame", makeInput(oneFrame, fieldPieces(oneFrame), EndWithReset)},
  };
  bool ok = true;
  // The write comes before `&& ok` so that one failed seed does not short-circuit the writes of
  // all later seeds.
  for (const Seed& seed : seeds) ok = writeSeed(dir, seed.name, seed.input) && ok;
  return ok;
}

// Runs surfsteer-sim for a few frames and returns everything it sent on the data connection.
bool recordSimulation(const std::string& sim, const std::vector<std::string>& options, Bytes& stream) {
  int out[2];
  // The pipe carries the simulator's standard output, from which its first line is read.
  if (pipe(out) != 0) return false;
  // The ports the simulator actually uses are not taken from these arguments but parsed from its
  // first output line.
  std::vector<std::string> args{sim, "--data-port", "0", "--command-port", "0", "--rate", "1000", "--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // The pointers point into args, which must stay alive until posix_spawn has run.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end, and the read end is closed there.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end, so a read from the pipe reaches end of file once the child's
  // output closes instead of waiting forever.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    std::fprintf(stderr, "surfsteer-seeds: cannot run %s\n", sim.c_str());
    return false;
  }

  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  int dataPort = 0, commandPort = 0;
  // Both ports must be parsed. Otherwise no connection is tried and the run counts as failed.
  bool ok = std::sscanf(line.c_str(), "listening data=%d command=%d", &dataPort, &commandPort) == 2;
  int fd = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
  if (fd >= 0) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(dataPort));
    // The simulator is reached on the loopback address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    uint8_t buffer[4096];
    ssize_t n;
    while (ok && (n = read(fd, buffer, sizeof buffer)) > 0) stream.insert(stream.end(), buffer, buffer + n);
    close(fd);
  }
  // After a failure the simulator may still be running. It is terminated so that waitpid below
  // cannot block on it.
  if (!ok) kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  if (!ok) std::fprintf(stderr, "surfsteer-seeds: no stream from %s\n", sim.c_str());
  // A run that produced no bytes also counts as a failure.
  return ok && !stream.empty();
}

// Each successful recording yields three seeds: whole, cut at every field, and byte by byte from
// its start. A failed recording marks the result false, but the other recordings are still tried.
bool writeRecorded(const std::string& dir, const std::string& sim) {
  struct Recording {
    const char* name;
    std::vector<std::string> options;
  };
  const Recording recordings[] = {
      {"sim-grid4-three-frames", {"--grid", "4", "--frames", "3"}},
      {"sim-grid6-two-frames", {"--grid", "6", "--frames", "2", "--iso", "0.3"}},
      {"sim-grid8-one-frame", {"--grid", "8", "--frames", "1", "--iso", "0.7"}},
  };
  bool ok = true;
  for (const Recording& r : recordings) {
    Bytes stream;
    if (!recordSimulation(sim, r.options, stream)) {
      ok = false;
      continue;
    }
    std::string base = r.name;
    ok = writeSeed(dir, base + "-whole", makeInput(stream, {})) && ok;
    ok = writeSeed(dir, base + "-cut-at-fields", makeInput(stream, fieldPieces(stream))) && ok;
    ok = writeSeed(dir, base + "-byte-by-byte-start", makeInput(stream, bytewise())) && ok;
  }
  return ok;
}

}  // namespace

// Exits with 2 on wrong usage, 1 when any seed or recording failed, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: surfsteer-seeds DIR [PATH-OF-surfsteer-sim]\n");
    return 2;
  }
  bool ok = writeHandMade(argv[1]);
  // The recorded seeds are written only when the simulator's path is given, and the hand-made
  // result is kept even if recording fails.
  if (argc == 3) ok = writeRecorded(argv[1], argv[2]) && ok;
  return ok ? 0 : 1;
}
