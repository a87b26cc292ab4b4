// CommandRecord: three texts in 64-byte fields, zero to the end of each field, 192 bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "CommandSender.h"

namespace {

// The field image the record must hold for a text: at most 63 characters, then zeros.
std::string fieldFor(const char* text) {
  // Starts as 64 zeros, and a null text leaves them all.
  std::string field(64, '\0');
  if (text != nullptr) {
    std::string t(text);
    // Replaces as many characters as it inserts, so the field stays 64 bytes: a 200-character text
    // gives 63 of them and then one zero.
    field.replace(0, std::min<size_t>(t.size(), 63), t.substr(0, 63));
  }
  return field;
}

struct RecordCase {
  const char* label;
  const char* target;
  const char* variable;
  const char* value;
};

// Lets gtest print a case by its label.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.label; }

// These are defined before the instantiation below, so they are constructed first in this file;
// the cases keep pointers into them.
const std::string Chars63(63, 'x');
const std::string Chars64(64, 'y');
const std::string Chars200(200, 'z');

class RecordImage : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordImage, HoldsEachTextAtItsFieldWithZerosToTheEnd) {
  const RecordCase& c = GetParam();
  // Built over dirty memory, with guard bytes after the record.
  alignas(CommandRecord) unsigned char memory[sizeof(CommandRecord) + 16];
  // 0xAA everywhere exposes any byte the constructor leaves unwritten, since zeros are what the
  // record must produce.
  memset(memory, 0xAA, sizeof memory);
  // Placement new builds the record in the buffer so that its bytes and the 16 guard bytes after
  // it can be inspected.
  auto* record = new (memory) CommandRecord(c.target, c.variable, c.value);

  std::string image(reinterpret_cast<const char*>(memory), sizeof(CommandRecord));
  EXPECT_EQ(image.substr(0, 64), fieldFor(c.target));
  EXPECT_EQ(image.substr(64, 64), fieldFor(c.variable));
  EXPECT_EQ(image.substr(128, 64), fieldFor(c.value));
  // The guard bytes must still be 0xAA, showing that the constructor wrote nothing past its 192
  // bytes.
  for (size_t i = sizeof(CommandRecord); i < sizeof memory; ++i)
    EXPECT_EQ(memory[i], 0xAA) << "byte " << i << " past the record";
  // Placement new needs an explicit destructor call; the stack buffer itself needs no freeing.
  record->~CommandRecord();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordImage,
    ::testing::Values(RecordCase{"OneCharacterEach", "a", "b", "c"},
                      RecordCase{"ViewerCommand", "Isosurface", "isovalue", "0.250000"},
                      RecordCase{"Empty", "", "", ""},
                      RecordCase{"Exactly63", Chars63.c_str(), Chars63.c_str(), Chars63.c_str()},
                      RecordCase{"LongerTextsCutTo63", Chars64.c_str(), Chars200.c_str(), "v"},
                      RecordCase{"MissingTextIsEmpty", nullptr, "b", nullptr}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.label; });

// The wire image depends on the three fields lying back to back with no padding.
TEST(CommandRecordLayout, FieldsLieAt0And64And128) {
  EXPECT_EQ(sizeof(CommandRecord), 192u);
  EXPECT_EQ(offsetof(CommandRecord, target), 0u);
  EXPECT_EQ(offsetof(CommandRecord, variable), 64u);
  EXPECT_EQ(offsetof(CommandRecord, value), 128u);
}

// 63 characters fill indexes 0 to 62, leaving the NUL in index 63.
TEST(CommandRecordLayout, TextOf63CharactersEndsWithItsNulInTheLastByte) {
  CommandRecord record(Chars63.c_str(), "b", "c");
  EXPECT_EQ(record.target[62], 'x');
  EXPECT_EQ(record.target[63], '\0');
  EXPECT_EQ(std::string(record.target), Chars63);
}

}  // namespace
