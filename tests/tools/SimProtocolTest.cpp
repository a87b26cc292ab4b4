// Frame encoding and command decoding of the stand-in simulation, without sockets.
#include "SimProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace surfsim;

namespace {

// Builds the 76 bytes that precede each array's elements: 12 bytes of count and type as given,
// then the name zero-padded to 64 bytes, so names under 64 characters always carry a NUL.
std::vector<uint8_t> header(std::vector<uint8_t> countAndType, const std::string& name) {
  std::vector<uint8_t> bytes = std::move(countAndType);
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.insert(bytes.end(), 64 - name.size(), 0);
  return bytes;
}

// Lays out one command record as three 64-byte text fields at offsets 0, 64 and 128, with zeros
// everywhere else, so each text shorter than 64 bytes ends in a NUL.
std::vector<uint8_t> record(const std::string& target, const std::string& variable, const std::string& value) {
  std::vector<uint8_t> bytes(kCommandRecordSize, 0);
  std::memcpy(&bytes[0], target.data(), target.size());
  std::memcpy(&bytes[64], variable.data(), variable.size());
  std::memcpy(&bytes[128], value.data(), value.size());
  return bytes;
}

}  // namespace

TEST(NamedArrayEncoding, IntArrayIsBigEndianByteForByte) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(appendIntArray(out, "c", {1, -2, 0x01020304}));
  // The 8-byte count reads 3 and the 4-byte type reads 2 for int arrays; -2 checks two's
  // complement, giving FF FF FF FE.
  std::vector<uint8_t> expected = header({0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2}, "c");
  for (uint8_t b : {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04}) expected.push_back(b);
  EXPECT_EQ(out, expected);
}

TEST(NamedArrayEncoding, FloatArrayIsBigEndianByteForByte) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(appendFloatArray(out, "v iso=0.25 range=-1.5:2", {1.0f, -2.5f, 0.0f}));
  // Float arrays carry type 4; 1.0f is 0x3F800000 and -2.5f is 0xC0200000 in IEEE 754 single
  // precision, written high byte first.
  std::vector<uint8_t> expected = header({0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4}, "v iso=0.25 range=-1.5:2");
  for (uint8_t b : {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) expected.push_back(b);
  EXPECT_EQ(out, expected);
}

TEST(NamedArrayEncoding, EveryElementSizeGoesOutMostSignificantByteFirst) {
  std::vector<uint8_t> out;
  const uint16_t shorts[2] = {0xABCD, 0x0102};
  const uint64_t longs[1] = {0x0102030405060708ULL};
  // Arguments after the name are the type code, the data, the element count and the element size;
  // the second call's unit must follow the first directly, with no padding between them.
  ASSERT_TRUE(appendNamedArray(out, "s", 1, shorts, 2, 2));
  ASSERT_TRUE(appendNamedArray(out, "d", 5, longs, 1, 8));
  std::vector<uint8_t> expected = header({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1}, "s");
  for (uint8_t b : {0xAB, 0xCD, 0x01, 0x02}) expected.push_back(b);
  std::vector<uint8_t> second = header({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5}, "d");
  expected.insert(expected.end(), second.begin(), second.end());
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8}) expected.push_back(b);
  EXPECT_EQ(out, expected);
}

TEST(NamedArrayEncoding, EmptyArrayIsHeaderOnly) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(appendIntArray(out, "connectivity", {}));
  // An empty array still writes a full header, with count zero and its type unchanged.
  EXPECT_EQ(out, header({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, "connectivity"));
}

TEST(NamedArrayEncoding, NameOf63CharactersFitsWithItsNul) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(appendIntArray(out, "c" + std::string(62, 'x'), {7}));
  ASSERT_EQ(out.size(), kUnitHeaderSize + 4);
  // The name field starts at offset 12, so a 63-character name fills offsets 12 to 74 and leaves
  // offset 75 as the terminating NUL.
  EXPECT_EQ(out[12 + 62], 'x');
  EXPECT_EQ(out[12 + 63], 0);
}

TEST(NamedArrayEncoding, NameOf64CharactersIsRefusedAndNothingAppended) {
  // The leading 9 shows that a refused name leaves earlier content untouched and adds no partial
  // header.
  std::vector<uint8_t> out{9};
  EXPECT_FALSE(appendIntArray(out, std::string(64, 'c'), {7}));
  EXPECT_EQ(out, std::vector<uint8_t>{9});
}

struct NameCase {
  const char* label;
  double iso, low, high;
  const char* expected;
};

class VertexArrayNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(VertexArrayNameTest, CarriesIsovalueAndRangeAfterTheEqualSigns) {
  const NameCase& c = GetParam();
  std::string name = vertexArrayName(c.iso, c.low, c.high);
  EXPECT_EQ(name, c.expected);
  // The longest case yields 60 characters, from 9 + 4 + 13 + 7 + 13 + 1 + 13, so even six
  // significant digits with three-digit exponents stay below the 64-byte field with room for its
  // NUL.
  EXPECT_LT(name.size(), kNameFieldSize);
  EXPECT_EQ(name[0], 'v');
}

INSTANTIATE_TEST_SUITE_P(
    Names, VertexArrayNameTest,
    ::testing::Values(NameCase{"Plain", 0.5, 0.0, 1.8, "vertices iso=0.5 range=0:1.8"},
                      NameCase{"NegativeMinimum", 0.25, -1.5, 2.0, "vertices iso=0.25 range=-1.5:2"},
                      NameCase{"Exponents", -1.23456789e-5, -1e30, 1e30, "vertices iso=-1.23457e-05 range=-1e+30:1e+30"},
                      NameCase{"LongestNumbers", -1.23456789e-100, -1.23456789e-100, -1.23456789e-100,
                               "vertices iso=-1.23457e-100 range=-1.23457e-100:-1.23457e-100"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(FrameEncoding, VertexArrayThenConnectivityArray) {
  Surface surface;
  surface.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  surface.triangles = {0, 1, 2};
  std::vector<uint8_t> frame = encodeFrame(surface, 0.5, 0.0, 1.8);

  std::vector<uint8_t> expected;
  appendFloatArray(expected, "vertices iso=0.5 range=0:1.8", surface.points);
  appendIntArray(expected, "connectivity", surface.triangles);
  EXPECT_EQ(frame, expected);
  // Two headers, plus nine floats of 4 bytes, plus three ints of 4 bytes.
  ASSERT_EQ(frame.size(), 2 * kUnitHeaderSize + 9 * 4 + 3 * 4);
  // Second unit starts right after the first: count 3, type 2, name "connectivity".
  const size_t second = kUnitHeaderSize + 9 * 4;
  // Offsets 7 and 11 are the low bytes of the big-endian count and type; reading the name as a C
  // string works because the padding supplies its NUL.
  EXPECT_EQ(frame[second + 7], 3);
  EXPECT_EQ(frame[second + 11], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&frame[second + 12])), "connectivity");
}

TEST(CommandDecoding, ThreeTextsFromTheirFields) {
  std::vector<uint8_t> bytes = record("morvath", "kelmora::phi[0]", "0.25");
  Command command = decodeCommandRecord(bytes.data());
  EXPECT_EQ(command.target, "morvath");
  EXPECT_EQ(command.variable, "kelmora::phi[0]");
  EXPECT_EQ(command.value, "0.25");
}

TEST(CommandDecoding, BytesAfterTheNulAreIgnored) {
  std::vector<uint8_t> bytes = record("a", "b", "1");
  // Offset 10 lies inside the target field past its NUL, and 64 + 63 is the last byte of the
  // variable field.
  bytes[10] = 'z';
  bytes[64 + 63] = 'z';
  Command command = decodeCommandRecord(bytes.data());
  EXPECT_EQ(command.target, "a");
  EXPECT_EQ(command.variable, "b");
}

TEST(CommandDecoding, FieldWithoutNulStopsAtTheFieldEdge) {
  std::vector<uint8_t> bytes = record(std::string(64, 't'), "v", "1");
  Command command = decodeCommandRecord(bytes.data());
  // A target filling all 64 bytes ends at the field boundary rather than running on into the
  // variable field.
  EXPECT_EQ(command.target, std::string(64, 't'));
  EXPECT_EQ(command.variable, "v");
}

struct ChunkCase {
  const char* label;
  std::vector<size_t> chunks;  // sizes of consecutive reads; the last one takes the rest
};

class CommandReaderChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(CommandReaderChunks, RecordsComeOutWholeAndInOrder) {
  std::vector<uint8_t> stream;
  const std::vector<std::string> values = {"0.1", "0.2", "0.3"};
  for (const std::string& v : values) {
    std::vector<uint8_t> r = record("morvath", "kelmora::phi[0]", v);
    stream.insert(stream.end(), r.begin(), r.end());
  }
  CommandReader reader;
  std::vector<Command> out;
  size_t offset = 0;
  for (size_t chunk : GetParam().chunks) {
    // Each chunk is clipped to what remains, so the listed sizes may add up to more than the
    // stream.
    size_t take = std::min(chunk, stream.size() - offset);
    reader.feed(stream.data() + offset, take, out);
    offset += take;
    // With 192-byte records, 100 + 150 leaves one record out and 58 bytes pending; each feed must
    // emit only whole records and keep the remainder buffered.
    EXPECT_EQ(out.size(), offset / kCommandRecordSize) << "after " << offset << " bytes";
    EXPECT_EQ(reader.pendingBytes(), offset % kCommandRecordSize);
  }
  // The last feed takes whatever the chunks left over; in ByteByByte that is the single final
  // byte, which completes the third record.
  reader.feed(stream.data() + offset, stream.size() - offset, out);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].target, "morvath");
    EXPECT_EQ(out[i].variable, "kelmora::phi[0]");
    EXPECT_EQ(out[i].value, values[i]);
  }
  EXPECT_EQ(reader.pendingBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, CommandReaderChunks,
    ::testing::Values(ChunkCase{"AllInOneRead", {576}}, ChunkCase{"OneRecordPerRead", {192, 192}},
                      ChunkCase{"SplitInsideFirstRecord", {100, 92}},
                      ChunkCase{"ReadSpanningTwoRecords", {100, 150, 200}},
                      ChunkCase{"OneByteShortThenRest", {191, 1, 383}},
                      ChunkCase{"PartialThenTwoAndAHalf", {64, 480}},
                      ChunkCase{"ByteByByte", std::vector<size_t>(575, 1)}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.label); });

TEST(CommandReader, ResetForgetsAnUnfinishedRecord) {
  std::vector<uint8_t> first = record("lost", "x", "1");
  std::vector<uint8_t> second = record("morvath", "kelmora::phi[0]", "2");
  CommandReader reader;
  std::vector<Command> out;
  // 100 of 192 bytes are fed; without reset, feeding the second record would join those 100 bytes
  // to its first 92, giving a record whose target is "lost".
  reader.feed(first.data(), 100, out);
  reader.reset();
  EXPECT_EQ(reader.pendingBytes(), 0u);
  reader.feed(second.data(), second.size(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].target, "morvath");
  EXPECT_EQ(out[0].value, "2");
}

TEST(IsoCommand, OnlyTheIsovalueVariableOfMorvath) {
  // The target and the variable must both match exactly, case included; the value is not looked
  // at.
  EXPECT_TRUE(isIsoCommand(Command{"morvath", "kelmora::phi[0]", "1"}));
  EXPECT_FALSE(isIsoCommand(Command{"morvath", "kelmora::phi[1]", "1"}));
  EXPECT_FALSE(isIsoCommand(Command{"other", "kelmora::phi[0]", "1"}));
  EXPECT_FALSE(isIsoCommand(Command{"Morvath", "kelmora::phi[0]", "1"}));
}

struct ValueCase {
  const char* label;
  const char* text;
  bool ok;
  double value;
};

class IsoValueText : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IsoValueText, ReadsOnlyAWholeFiniteNumber) {
  const ValueCase& c = GetParam();
  // The sentinel -999 shows that a rejected text leaves the output variable unchanged.
  double value = -999;
  EXPECT_EQ(parseIsoValue(c.text, value), c.ok) << c.text;
  EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -999);
}

INSTANTIATE_TEST_SUITE_P(
    Values, IsoValueText,
    ::testing::Values(ValueCase{"Decimal", "0.25", true, 0.25}, ValueCase{"Negative", "-1.5", true, -1.5},
                      ValueCase{"BlanksAround", " 2 ", true, 2.0}, ValueCase{"Exponent", "1e-3", true, 1e-3},
                      ValueCase{"TrailingZeros", "0.250000", true, 0.25}, ValueCase{"Empty", "", false, 0},
                      ValueCase{"Word", "abc", false, 0}, ValueCase{"TrailingLetter", "0.25x", false, 0},
                      ValueCase{"TwoNumbers", "1 2", false, 0}, ValueCase{"NotANumber", "nan", false, 0},
                      ValueCase{"Infinite", "inf", false, 0}, ValueCase{"Overflow", "1e999", false, 0}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.label); });

TEST(PrintableText, ControlAndHighBytesAreEscaped) {
  EXPECT_EQ(printableText("kelmora::phi[0]"), "kelmora::phi[0]");
  // Bytes below 0x20, 0x7F and bytes above it each become a backslash, an x and two uppercase hex
  // digits; printable bytes pass through unchanged.
  EXPECT_EQ(printableText(std::string("a\nb\x7f\xff", 5)), "a\\x0Ab\\x7F\\xFF");
}
