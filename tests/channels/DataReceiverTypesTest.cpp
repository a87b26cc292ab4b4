// The NamedArray type-code table and the byte-order reversal.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DataReceiver.h"

namespace {

// One expectation per row: the wire type code, its element size in bytes, and the local code it
// maps to; codes with no type expect size 0 and local code -1.
struct TypeRow {
  int wire;
  int size;
  int local;
};

TEST(TypeCodes, WireCodesMapToSizesAndLocalCodes) {
  // Codes 0 to 5 are the known ones, and 6, 9, -1, INT_MAX and INT_MIN must all fall through to
  // size 0 and local -1.
  const std::vector<TypeRow> table = {
      {0, 1, 0},  {1, 2, 1},  {2, 4, 2},  {3, 8, 3},        {4, 4, 4},
      {5, 8, 5},  {6, 0, -1}, {9, 0, -1}, {-1, 0, -1},      {INT_MAX, 0, -1},
      {INT_MIN, 0, -1}};
  for (const TypeRow& row : table) {
    EXPECT_EQ(DataReceiver::elementSize(row.wire), row.size) << "wire code " << row.wire;
    EXPECT_EQ(DataReceiver::localType(row.wire), row.local) << "wire code " << row.wire;
    // Round trip: the local code that localType gives must report the same size as the wire code,
    // so localElementSize(-1) must also be 0.
    EXPECT_EQ(DataReceiver::localElementSize(row.local), row.size) << "local code " << row.local;
  }
  // Local codes that localType never returns, above or below the known range, also have size 0.
  EXPECT_EQ(DataReceiver::localElementSize(17), 0);
  EXPECT_EQ(DataReceiver::localElementSize(-2), 0);
}

struct ReverseCase {
  const char* label;
  std::string before;
  long long count;
  int size;
  bool result;
  std::string after;
};

// Makes gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const ReverseCase& c, std::ostream* os) { *os << c.label; }

class ReverseByteOrder : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseByteOrder, ReversesEachElementInPlace) {
  const ReverseCase& c = GetParam();
  // Reversal works in place, so it runs on a copy and the shared parameter stays unchanged.
  std::string data = c.before;
  EXPECT_EQ(DataReceiver::reverseByteOrder(&data[0], c.count, c.size), c.result);
  EXPECT_EQ(data, c.after);
}

// Sizes 0 and 1 return false and leave the data alone, while a count of zero or below returns true
// and changes nothing. With "abcxyz", count 2 and size 3, "abc" becomes "cba" and "xyz" becomes
// "zyx", with each middle byte staying put.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseByteOrder,
    ::testing::Values(ReverseCase{"SizeOneDoesNothing", "abcd", 4, 1, false, "abcd"},
                      ReverseCase{"SizeZeroDoesNothing", "abcd", 4, 0, false, "abcd"},
                      ReverseCase{"TwoBytes", "abcdef", 3, 2, true, "badcfe"},
                      ReverseCase{"FourBytes", "abcdefgh", 2, 4, true, "dcbahgfe"},
                      ReverseCase{"EightBytes", "abcdefgh", 1, 8, true, "hgfedcba"},
                      ReverseCase{"OddSizeKeepsTheMiddle", "abcxyz", 2, 3, true, "cbazyx"},
                      ReverseCase{"OnlyCountElements", "abcdefgh", 1, 4, true, "dcbaefgh"},
                      ReverseCase{"CountZero", "abcd", 0, 4, true, "abcd"},
                      ReverseCase{"NegativeCount", "abcd", -3, 4, true, "abcd"}),
    [](const ::testing::TestParamInfo<ReverseCase>& info) { return info.param.label; });

}  // namespace
