// The data connection seen from a hostile peer: one input of bytes is written, cut into the
// pieces that the input asks for, into a real connected socket pair; the viewer's DataReceiver
// reads the other end, and every array it hands over goes on through handleArray into the
// cone source's output, which the pipeline then runs on. What arrives is compared with what the
// stream says (a plain reading of the same bytes in one piece), so a byte lost or misplaced at a
// cut shows as well as a surface that refers to a point it does not have.
//
// Used by the libFuzzer target and by the corpus replay test of the normal build alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace streamfuzz {

// Layout of one input:
//   byte 0   bits 0-4: the number n of explicit pieces (0 to 31)
//            bit 5:    the viewer starts as right after a steering command (countdown 2)
//            bit 6:    the iso range is fixed, as with -r on the command line
//            bit 7:    the peer resets the connection at the end instead of closing it
//   then n big-endian 16-bit piece lengths (0 counts as 1; a length past the end takes the rest)
//   then the stream itself; whatever the n pieces leave goes out as one last piece.
enum Flags : uint8_t {
  CommandPending = 0x20,
  FixedRange = 0x40,
  EndWithReset = 0x80,
};
constexpr int MaxPieces = 31;

struct Plan {
  std::vector<size_t> pieces;  // lengths in stream order; together exactly the stream
  uint8_t flags = 0;
  const uint8_t* stream = nullptr;
  size_t streamSize = 0;
};

Plan readPlan(const uint8_t* data, size_t size);

// The input that carries `stream` with the given piece lengths (at most 31) and flags.
std::vector<uint8_t> makeInput(const std::vector<uint8_t>& stream,
                               const std::vector<uint16_t>& pieces, uint8_t flags = 0);

// Builds the viewer's pipeline and control panel once per process. Neither is shown nor
// rendered, so no display is needed.
void setUpViewer();

// Runs one input through the receiver and the viewer; returns one line for each broken
// expectation, nothing when all held. Calls setUpViewer() itself.
std::vector<std::string> runInput(const uint8_t* data, size_t size);

}  // namespace streamfuzz
