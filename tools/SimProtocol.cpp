/*
 * Builds the byte image of a frame and cuts the command stream into records. encodeFrame makes two
 * units with appendNamedArray: the float vertex array, named with the isovalue and range, and then
 * the int connectivity array. Each unit has an 8-byte count, a 4-byte type code, a zero-padded
 * 64-byte name and then its elements, with the bytes reversed on little-endian hosts.
 * CommandReader keeps an unfinished 192-byte record between feed calls, and decodeCommandRecord
 * splits each complete one into three 64-byte fields. isIsoCommand and parseIsoValue then pick out
 * and read isovalue commands, and printableText escapes the texts for the log.
 */
#include "SimProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace surfsim {

namespace {

// Writes the low `size` bytes of value, most significant first: 0x0102 with size 4 gives 00 00 01
// 02.
void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t size) {
  for (size_t i = size; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Stores 1 in two bytes and reads the byte at the lower address; a 0 there means the high byte
// comes first.
bool isBigEndianHost() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

std::string fieldText(const uint8_t* field) {
  const char* text = reinterpret_cast<const char*>(field);
  // A field that lacks its NUL still ends at the field's edge.
  return std::string(text, strnlen(text, kCommandFieldSize));
}

}  // namespace

bool appendNamedArray(std::vector<uint8_t>& out, const std::string& name, int32_t typeCode,
                      const void* elements, int64_t count, size_t elementSize) {
  // The checks run before anything is appended, so a refused call leaves out unchanged. A
  // 64-character name would leave no room for the NUL.
  if (name.size() >= kNameFieldSize || name.find('\0') != std::string::npos || count < 0) return false;
  out.reserve(out.size() + kUnitHeaderSize + static_cast<size_t>(count) * elementSize);
  appendBigEndian(out, static_cast<uint64_t>(count), 8);
  appendBigEndian(out, static_cast<uint32_t>(typeCode), 4);
  out.insert(out.end(), name.begin(), name.end());
  // Pads the name to the field size: "connectivity" has 12 characters and is followed by 52 zero
  // bytes.
  out.insert(out.end(), kNameFieldSize - name.size(), 0);
  // Each element's bytes go out most significant first, whatever the host's order.
  const uint8_t* bytes = static_cast<const uint8_t*>(elements);
  const bool hostIsBigEndian = isBigEndianHost();
  for (int64_t e = 0; e < count; ++e, bytes += elementSize) {
    if (hostIsBigEndian) {
      out.insert(out.end(), bytes, bytes + elementSize);
    } else {
      // Reverses each element: 1.0f, held in memory as 00 00 80 3F, goes out as 3F 80 00 00.
      for (size_t i = elementSize; i-- > 0;) out.push_back(bytes[i]);
    }
  }
  return true;
}

static_assert(sizeof(float) == 4, "vertex coordinates travel as 4-byte floats");

bool appendFloatArray(std::vector<uint8_t>& out, const std::string& name, const std::vector<float>& values) {
  return appendNamedArray(out, name, kTypeFloat32, values.data(), static_cast<int64_t>(values.size()), 4);
}

bool appendIntArray(std::vector<uint8_t>& out, const std::string& name, const std::vector<int32_t>& values) {
  return appendNamedArray(out, name, kTypeInt32, values.data(), static_cast<int64_t>(values.size()), 4);
}

std::string vertexArrayName(double iso, double rangeMin, double rangeMax) {
  char name[kNameFieldSize * 2];
  // %g keeps each number within 13 characters, so the name stays within 60 of its 63.
  std::snprintf(name, sizeof name, "vertices iso=%g range=%g:%g", iso, rangeMin, rangeMax);
  return name;
}

std::vector<uint8_t> encodeFrame(const Surface& surface, double iso, double rangeMin, double rangeMax) {
  std::vector<uint8_t> out;
  // Two headers plus 4 bytes per coordinate and per index, which is the frame's exact size.
  out.reserve(2 * kUnitHeaderSize + 4 * (surface.points.size() + surface.triangles.size()));
  appendFloatArray(out, vertexArrayName(iso, rangeMin, rangeMax), surface.points);
  appendIntArray(out, kConnectivityName, surface.triangles);
  return out;
}

// The fields are target, variable and value, at offsets 0, 64 and 128.
Command decodeCommandRecord(const uint8_t* record) {
  return Command{fieldText(record), fieldText(record + kCommandFieldSize),
                 fieldText(record + 2 * kCommandFieldSize)};
}

void CommandReader::feed(const uint8_t* data, size_t length, std::vector<Command>& out) {
  while (length > 0) {
    // When no partial record is pending and a whole record is at hand, it is decoded straight from
    // data without copying. Example: 100 bytes are stored (have 100); a later 300 bytes complete
    // that record with 92, decode one more directly, and leave 16 pending.
    if (have == 0 && length >= kCommandRecordSize) {
      out.push_back(decodeCommandRecord(data));
      data += kCommandRecordSize;
      length -= kCommandRecordSize;
      continue;
    }
    size_t take = std::min(length, kCommandRecordSize - have);
    std::memcpy(partial + have, data, take);
    have += take;
    data += take;
    length -= take;
    if (have == kCommandRecordSize) {
      out.push_back(decodeCommandRecord(partial));
      have = 0;
    }
  }
}

bool isIsoCommand(const Command& command) {
  return command.target == kIsoTarget && command.variable == kIsoVariable;
}

bool parseIsoValue(const std::string& text, double& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(start, &end);
  // end == start catches empty or non-numeric text, and ERANGE rejects values such as "1e999".
  // strtod has already skipped any leading whitespace.
  if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  value = parsed;
  return true;
}

std::string printableText(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    // Keeps 0x20 to 0x7E and writes every other byte as \xNN, so a newline becomes "\x0A". A
    // backslash passes unchanged.
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      // Five bytes: the backslash, 'x', two hex digits and the NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace surfsim
