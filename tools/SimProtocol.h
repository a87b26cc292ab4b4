// The stand-in simulation's side of the two wire formats: encoding frames (a vertex array and a
// connectivity array, big-endian NamedArray units) for the data connection, and cutting the
// command connection's byte stream into 192-byte command records. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace surfsim {

// Wire type codes of the data stream used by the simulation.
constexpr int32_t kTypeInt32 = 2;    // 4-byte integers: connectivity
constexpr int32_t kTypeFloat32 = 4;  // 4-byte floats: vertex coordinates

constexpr size_t kNameFieldSize = 64;
constexpr size_t kUnitHeaderSize = 8 + 4 + kNameFieldSize;

constexpr size_t kCommandFieldSize = 64;
constexpr size_t kCommandRecordSize = 3 * kCommandFieldSize;

// The module and variable whose commands carry a new isovalue.
constexpr const char* kIsoTarget = "morvath";
constexpr const char* kIsoVariable = "kelmora::phi[0]";

// An extracted iso-surface: x, y, z per point, three point indices per triangle.
struct Surface {
  std::vector<float> points;
  std::vector<int32_t> triangles;
  size_t pointCount() const { return points.size() / 3; }
  size_t triangleCount() const { return triangles.size() / 3; }
};

// Appends one unit: count, type code, name field, then the elements, every number big-endian.
// `elements` holds `count` elements of `elementSize` bytes in host order. Returns false, and
// appends nothing, when the name does not fit the field with its NUL (63 characters at most).
bool appendNamedArray(std::vector<uint8_t>& out, const std::string& name, int32_t typeCode,
                      const void* elements, int64_t count, size_t elementSize);

bool appendFloatArray(std::vector<uint8_t>& out, const std::string& name, const std::vector<float>& values);
bool appendIntArray(std::vector<uint8_t>& out, const std::string& name, const std::vector<int32_t>& values);

// "vertices iso=<iso> range=<min>:<max>": the viewer reads the isovalue after the first '='
// and the range after the second.
std::string vertexArrayName(double iso, double rangeMin, double rangeMax);

constexpr const char* kConnectivityName = "connectivity";

// One frame as it goes on the wire: the vertex array, then the connectivity array.
std::vector<uint8_t> encodeFrame(const Surface& surface, double iso, double rangeMin, double rangeMax);

// The three texts of a command record. A field without a NUL gives all of its 64 bytes.
struct Command {
  std::string target;
  std::string variable;
  std::string value;
};

Command decodeCommandRecord(const uint8_t* record);

// Reassembles records from a byte stream that arrives in pieces of any size: bytes of an
// unfinished record are kept until the rest arrives, and records come out in stream order.
class CommandReader {
public:
  // Appends every record that `data` completes to `out`.
  void feed(const uint8_t* data, size_t length, std::vector<Command>& out);
  // Bytes of a record that has not been completed yet.
  size_t pendingBytes() const { return have; }
  // Forgets an unfinished record (its connection has gone).
  void reset() { have = 0; }

private:
  uint8_t partial[kCommandRecordSize] = {};
  size_t have = 0;
};

bool isIsoCommand(const Command& command);

// Reads a whole text as one finite number (blanks around it allowed); false otherwise.
bool parseIsoValue(const std::string& text, double& value);

// The text with bytes outside printable ASCII shown as \xNN, so a hostile record cannot
// garble the terminal or the line-oriented log.
std::string printableText(const std::string& text);

}  // namespace surfsim
