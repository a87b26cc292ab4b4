// DataReceiver against a real peer on loopback that writes chosen bytes in chosen pieces:
// the stage machine, the hand-over, refused units, read errors and the end of the stream.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "ChannelPeers.h"
#include "DataReceiver.h"
#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang reports AddressSanitizer through __has_feature.
#define SURFSTEER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SURFSTEER_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef SURFSTEER_ADDRESS_SANITIZER
// From the sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using channeltest::bigEndian;
using channeltest::Bytes;
using channeltest::concat;
using channeltest::CountingPort;
using channeltest::nameField;
using channeltest::slice;
using channeltest::unit;
using testsupport::CaptureOutput;

namespace {

// memcpy reinterprets the float's bits without breaking aliasing rules. elements() then writes
// those bits big-endian, as the wire format carries them.
uint32_t floatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

uint64_t doubleBits(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Each value is written big-endian in `size` bytes and the results are concatenated; for example,
// elements({0x0102, 0xfffe}, 2) gives 01 02 ff fe.
Bytes elements(const std::vector<uint64_t>& values, int size) {
  Bytes out;
  for (uint64_t v : values) {
    Bytes one = bigEndian(v, size);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Fill byte for `name`, so any byte the receiver writes can be detected.
const char Untouched = '#';

// Bytes the allocator has handed out and not got back. Under AddressSanitizer its own allocator
// serves every allocation and the C library's statistics stay empty, so ask the sanitizer.
long long heapInUse() {
#ifdef SURFSTEER_ADDRESS_SANITIZER
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  // uordblks counts bytes in use in the arena and hblkhd counts bytes in mmapped blocks, so
  // together they cover both small and large allocations.
  struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

class ReceiverStream : public ::testing::Test {
protected:
  // The peer end writes as the simulation would. The receiver reads its end through a
  // CountingPort, so the tests can count reads and see the port deleted.
  void SetUp() override {
    auto pair = testsupport::tcpPair();
    ASSERT_GE(pair.first, 0);
    ASSERT_GE(pair.second, 0);
    peer = pair.first;
    receiverFd = pair.second;
    port = new CountingPort(receiverFd, &reads, &portDeleted);
    receiver = std::make_unique<DataReceiver>(port);
    clearOutputs();
  }

  void TearDown() override {
    {
      // Silences the destructor's "delete DataReceiver" line.
      CaptureOutput quiet;
      receiver.reset();
    }
    // ReadError sets `peer` to -1 after it has already closed that socket.
    if (peer >= 0) close(peer);
  }

  // Writes the bytes as one piece and waits until the receiver's poll would see them.
  void send(const Bytes& bytes) {
    ASSERT_TRUE(testsupport::writeAll(peer, bytes.data(), bytes.size()));
    // Without this wait, the next call's poll could run before the bytes arrive, and the call
    // would return having read nothing.
    ASSERT_TRUE(channeltest::waitReadable(receiverFd));
  }

  // One timer run; the result, if any, is kept in `array`.
  bool call() {
    char* data = receiver->receiveNewData(name, &count, &type);
    if (data == nullptr) return false;
    array.reset(data);
    return true;
  }

  void clearOutputs() {
    // Sentinels: '#' throughout `name`, and -77 for count and type. outputsUntouched checks for
    // exactly these values.
    memset(name, Untouched, sizeof name);
    count = -77;
    type = -77;
    array.reset();
  }

  bool outputsUntouched() const {
    for (char c : name)
      if (c != Untouched) return false;
    return count == -77 && type == -77;
  }

  // Later calls after a close: no read, no message, no array.
  void expectSilentForGood() {
    // The read count must stay the same, which shows that a closed receiver no longer touches the
    // port at all.
    int readsBefore = reads;
    CaptureOutput capture;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(call());
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(reads, readsBefore);
    EXPECT_FALSE(receiver->isAlive());
  }

  // The peer sees the end of the stream: the receiver closed its end.
  void expectPeerSeesClose() { channeltest::expectPeerSeesClose(peer); }

  // A unit of three floats (type 4), and what its hand-over must give: count 3, type 4, the
  // name, the values in host order, and the receiver ready for the next unit.
  static Bytes threeFloats(const std::string& unitName) {
    // Wire layout: an 8-byte count, a 4-byte type, a 64-byte name field, then the payload. This
    // gives 8 + 4 + 64 + 12 bytes for three 4-byte floats.
    return unit(3, 4, unitName, elements({floatBits(1.5f), floatBits(-2.0f), floatBits(3.25f)}, 4));
  }
  void expectThreeFloats(const char* unitName) {
    EXPECT_EQ(count, 3);
    EXPECT_EQ(type, 4);
    EXPECT_STREQ(name, unitName);
    float values[3];
    memcpy(values, array.get(), sizeof values);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2.0f);
    EXPECT_EQ(values[2], 3.25f);
    EXPECT_EQ(receiver->getStage(), DataReceiver::Idle);
  }

  int peer = -1;
  int receiverFd = -1;
  int reads = 0;
  bool portDeleted = false;
  CountingPort* port = nullptr;  // owned by the receiver
  std::unique_ptr<DataReceiver> receiver;

  char name[128];
  int count = -77;
  int type = -77;
  std::unique_ptr<char[]> array;
};

// With every byte already waiting, one call finishes the unit with exactly four reads: count,
// type, name and payload.
TEST_F(ReceiverStream, WholeUnitAlreadyWaitingIsFinishedInOneCallWithOneReadPerField) {
  send(threeFloats("v=0.5=-1:1"));

  CaptureOutput capture;
  ASSERT_TRUE(call());
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  // A count of exactly 4 shows that each field is read once rather than byte by byte.
  EXPECT_EQ(reads, 4);
  expectThreeFloats("v=0.5=-1:1");
}

TEST_F(ReceiverStream, CallWithNothingReadableReadsNothingAndLeavesOutputsUntouched) {
  CaptureOutput capture;
  EXPECT_FALSE(call());
  EXPECT_FALSE(call());
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(outputsUntouched());
  EXPECT_TRUE(receiver->isAlive());
}

TEST_F(ReceiverStream, CountArrivingOneByteAtATimeTakesEightCalls) {
  Bytes whole = unit(2, 1, "c=1", elements({0x0102, 0xfffe}, 2));
  // The call before each send finds nothing readable and does not read, so the read count grows by
  // exactly one per loop pass.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_FALSE(call()) << "nothing readable before byte " << i;
    send(slice(whole, i, i + 1));
    EXPECT_FALSE(call()) << "after byte " << i;
    EXPECT_EQ(reads, static_cast<int>(i) + 1);
    EXPECT_EQ(receiver->getStage(), DataReceiver::Count);
    EXPECT_TRUE(outputsUntouched());
  }
  // The eighth count byte completes the count, and the rest of the unit is there to go on with.
  send(slice(whole, 7, whole.size()));
  ASSERT_TRUE(call());
  EXPECT_EQ(reads, 7 + 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(type, 1);
  EXPECT_STREQ(name, "c=1");
  uint16_t values[2];
  memcpy(values, array.get(), sizeof values);
  EXPECT_EQ(values[0], 0x0102);
  EXPECT_EQ(values[1], 0xfffe);
}

TEST_F(ReceiverStream, TwoUnitsSentTogetherComeOutInTwoCalls) {
  // Both units arrive in one send, but each call hands over at most one unit; the second unit's
  // four reads bring the total to 8.
  send(concat({unit(1, 2, "first", elements({7}, 4)), unit(2, 0, "second", Bytes{'a', 'b'})}));

  ASSERT_TRUE(call());
  EXPECT_STREQ(name, "first");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(type, 2);
  int32_t first;
  memcpy(&first, array.get(), sizeof first);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(reads, 4);

  clearOutputs();
  ASSERT_TRUE(call());
  EXPECT_STREQ(name, "second");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(std::string(array.get(), 2), "ab");
  EXPECT_EQ(reads, 8);
}

TEST_F(ReceiverStream, PayloadLargerThanOneReadIsContinuedOnTheNextCall) {
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 100; ++i) values.push_back(0x1000 + i);
  Bytes whole = unit(100, 2, "c=big", elements(values, 4));
  // This sends the 76-byte header and 150 of the 400 payload bytes. The first call reads count,
  // type, name and part of the payload, then waits in the Payload stage.
  send(slice(whole, 0, 76 + 150));

  EXPECT_FALSE(call());
  EXPECT_EQ(receiver->getStage(), DataReceiver::Payload);
  EXPECT_TRUE(outputsUntouched());
  send(slice(whole, 76 + 150, whole.size()));
  ASSERT_TRUE(call());
  // The fifth read, made by the second call, takes the remaining 250 payload bytes into the same
  // array.
  EXPECT_EQ(reads, 5);
  EXPECT_EQ(count, 100);
  for (int i = 0; i < 100; ++i) {
    int32_t v;
    memcpy(&v, array.get() + 4 * i, sizeof v);
    EXPECT_EQ(v, 0x1000 + i) << "element " << i;
  }
}

// A simulation that sends the first fields of a unit and then pauses: paused, stopped in a
// debugger, or computing the payload after writing the header.
struct PauseCase {
  const char* label;
  size_t sentBefore;          // bytes of the unit sent before the pause
  int readsBefore;            // reads the first call makes
  DataReceiver::Stage waitsIn;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.label; }

class PauseBetweenFields : public ReceiverStream, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseBetweenFields, NoCallWaitsAndTheUnitIsHandedOverWholeWhenThePeerGoesOn) {
  const PauseCase& c = GetParam();
  // A read that waited would hold the event loop; bound it so that such a fault fails here
  // after a second instead of hanging the test.
  timeval bound{1, 0};
  // SO_RCVTIMEO makes a blocking recv give up after one second.
  ASSERT_EQ(setsockopt(receiverFd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound), 0);

  Bytes whole = threeFloats("vertices iso=0.5 range=0:1");
  send(slice(whole, 0, c.sentBefore));

  CaptureOutput capture;
  // The first call reads the complete fields. Every later call finds nothing readable and neither
  // reads nor blocks, so the stage and the read count stay the same over all five calls.
  for (int i = 0; i < 5; ++i) {
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(call()) << "call " << i;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_LT(took.count(), 50) << "call " << i << " waited for the paused peer";
    EXPECT_EQ(receiver->getStage(), c.waitsIn) << "call " << i;
    EXPECT_EQ(reads, c.readsBefore) << "call " << i;
  }
  EXPECT_TRUE(outputsUntouched());

  send(slice(whole, c.sentBefore, whole.size()));
  ASSERT_TRUE(call());
  // For example, AfterTheType makes 2 reads before the pause, then the name and payload reads
  // bring the total to 4, the same as when the unit is sent at once.
  EXPECT_EQ(reads, 4);
  expectThreeFloats("vertices iso=0.5 range=0:1");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PauseBetweenFields,
    ::testing::Values(PauseCase{"AfterTheCount", 8, 1, DataReceiver::Type},
                      PauseCase{"AfterTheType", 12, 2, DataReceiver::Name},
                      PauseCase{"AfterTheName", 76, 3, DataReceiver::Payload}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.label; });

// handedCount and handedType are what the receiver reports. The unknown types 9, 6 and -1 come out
// as -1, and their units carry no payload bytes.
struct EmptyCase {
  const char* label;
  int64_t count;
  int32_t wireType;
  int handedCount;
  int handedType;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.label; }

class EmptyPayload : public ReceiverStream, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyPayload, IsHandedOverAsNonNullWithoutAPayloadReadAndTheNextUnitFollows) {
  const EmptyCase& c = GetParam();
  // The empty unit is followed directly by the next one, so any payload read from the first would
  // take bytes of the second.
  send(concat({unit(c.count, c.wireType, "empty"), unit(1, 0, "next", Bytes{'z'})}));

  CaptureOutput capture;
  ASSERT_TRUE(call());
  // A unit with no payload bytes still gives a non-null array, so a null return always means
  // "nothing yet".
  EXPECT_NE(array.get(), nullptr);
  EXPECT_EQ(count, c.handedCount);
  EXPECT_EQ(type, c.handedType);
  EXPECT_STREQ(name, "empty");
  EXPECT_EQ(reads, 3);  // count, type and name; an empty payload asks for nothing

  clearOutputs();
  ASSERT_TRUE(call());
  EXPECT_STREQ(name, "next");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(array[0], 'z');
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyPayload,
    ::testing::Values(EmptyCase{"CountZero", 0, 2, 0, 2}, EmptyCase{"TypeNine", 5, 9, 5, -1},
                      EmptyCase{"NegativeType", 3, -1, 3, -1},
                      EmptyCase{"LargestCountOfUnknownType", INT32_MAX, 6, INT32_MAX, -1}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return info.param.label; });

struct OrderCase {
  const char* label;
  int32_t wireType;
  int size;
  std::vector<uint64_t> values;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

class HostOrder : public ReceiverStream, public ::testing::WithParamInterface<OrderCase> {};

// Wire types map to element sizes as follows: 0 is 1 byte, 1 is 2, 2 is 4, 3 is 8, 4 is a 4-byte
// float, and 5 is an 8-byte double. The receiver turns each big-endian element into host order.
TEST_P(HostOrder, ElementsArriveInHostOrder) {
  const OrderCase& c = GetParam();
  Bytes wire = elements(c.values, c.size);
  send(unit(static_cast<int64_t>(c.values.size()), c.wireType, "a", wire));

  ASSERT_TRUE(call());
  EXPECT_EQ(type, c.wireType);
  ASSERT_EQ(count, static_cast<int>(c.values.size()));
  for (size_t i = 0; i < c.values.size(); ++i) {
    const char* at = array.get() + i * static_cast<size_t>(c.size);
    uint64_t got = 0;
    switch (c.size) {
      case 1: { uint8_t v; memcpy(&v, at, 1); got = v; break; }
      case 2: { uint16_t v; memcpy(&v, at, 2); got = v; break; }
      case 4: { uint32_t v; memcpy(&v, at, 4); got = v; break; }
      case 8: { uint64_t v; memcpy(&v, at, 8); got = v; break; }
    }
    EXPECT_EQ(got, c.values[i]) << "element " << i;
  }
  if (c.size == 1) {
    // One-byte elements need no reordering, so the array equals the wire bytes exactly.
    EXPECT_EQ(Bytes(array.get(), array.get() + wire.size()), wire);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, HostOrder,
    ::testing::Values(
        OrderCase{"OneByteUnchanged", 0, 1, {0x01, 0x80, 0xff, 0x00}},
        OrderCase{"TwoBytes", 1, 2, {0x0102, 0xfffe}},
        OrderCase{"FourBytes", 2, 4, {0x01020304, 0xdeadbeef}},
        OrderCase{"EightBytes", 3, 8, {0x0102030405060708ULL, 0xfffffffffffffffeULL}},
        OrderCase{"Float", 4, 4, {floatBits(1.5f), floatBits(-0.125f)}},
        OrderCase{"Double", 5, 8, {doubleBits(-2.25), doubleBits(1e300)}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

TEST_F(ReceiverStream, NameOf63CharactersIsHandedOverWhole) {
  std::string longest(63, 'n');
  send(unit(0, 0, longest));
  ASSERT_TRUE(call());
  EXPECT_EQ(std::string(name), longest);
  // 63 characters and the NUL fill name[0..63], and name[64] keeps its sentinel.
  EXPECT_EQ(name[64], Untouched);
}

TEST_F(ReceiverStream, BytesAfterTheNulNeverReachTheCaller) {
  // The name field carries "v=1", a NUL, and padding of 'J' after it. Bytes from index 4 on must
  // keep the sentinel, so the copy stops at the NUL.
  send(concat({bigEndian(0, 8), bigEndian(0, 4), nameField("v=1", 'J')}));
  ASSERT_TRUE(call());
  EXPECT_STREQ(name, "v=1");
  for (size_t i = 4; i < sizeof name; ++i) EXPECT_EQ(name[i], Untouched) << "byte " << i;
}

TEST_F(ReceiverStream, NameFieldWithoutNulIsCutTo63Characters) {
  std::string full;
  for (int i = 0; i < 64; ++i) full += static_cast<char>('A' + i % 26);
  // 64 characters without a NUL fill the whole field. The receiver keeps 63 of them and writes a
  // NUL at index 63, then the one-byte payload 'x' follows.
  send(concat({bigEndian(1, 8), bigEndian(0, 4), nameField(full), Bytes{'x'}}));

  CaptureOutput capture;
  ASSERT_TRUE(call());
  EXPECT_EQ(std::string(name), full.substr(0, 63));
  EXPECT_EQ(name[63], '\0');
  for (size_t i = 64; i < sizeof name; ++i) EXPECT_EQ(name[i], Untouched) << "byte " << i;
  EXPECT_EQ(array[0], 'x');
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

struct RefusedCase {
  const char* label;
  Bytes header;  // everything the peer sends
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedUnit : public ReceiverStream, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedUnit, PrintsItsMessageClosesTheConnectionAndStaysSilent) {
  const RefusedCase& c = GetParam();
  send(c.header);

  CaptureOutput capture;
  EXPECT_FALSE(call());
  // A refused unit prints its message on standard output, deletes the port, goes back to Idle, and
  // hands over nothing.
  EXPECT_EQ(capture.out(), c.message);
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(portDeleted);
  EXPECT_FALSE(receiver->isAlive());
  EXPECT_EQ(receiver->getStage(), DataReceiver::Idle);
  EXPECT_TRUE(outputsUntouched());
  expectPeerSeesClose();
  expectSilentForGood();
}

INSTANTIATE_TEST_SUITE_P(
    NegativeCount, RefusedUnit,
    ::testing::Values(
        RefusedCase{"MinusTwo", bigEndian(0xfffffffffffffffeULL, 8),
                    "DataReceiver: Illegal input data - negative size count -2!?\n"
                    "Closing connection.\n"},
        RefusedCase{"LowestShowsLow32Bits", bigEndian(0x8000000000000000ULL, 8),
                    "DataReceiver: Illegal input data - negative size count 0!?\n"
                    "Closing connection.\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    TooLarge, RefusedUnit,
    ::testing::Values(
        RefusedCase{"CountOf2To31", bigEndian(0x80000000ULL, 8),
                    "DataReceiver: Illegal input data - array of 2147483648 elements is too large!?\n"
                    "Closing connection.\n"},
        RefusedCase{"LargestCount", bigEndian(0x7fffffffffffffffULL, 8),
                    "DataReceiver: Illegal input data - array of 9223372036854775807 elements is "
                    "too large!?\nClosing connection.\n"},
        RefusedCase{"EightByteElementsReach2To31",
                    concat({bigEndian(1ULL << 28, 8), bigEndian(3, 4)}),
                    "DataReceiver: Illegal input data - array of 268435456 elements of 8 bytes is "
                    "too large!?\nClosing connection.\n"},
        RefusedCase{"TwoByteElementsReach2To31",
                    concat({bigEndian(1ULL << 30, 8), bigEndian(1, 4)}),
                    "DataReceiver: Illegal input data - array of 1073741824 elements of 2 bytes is "
                    "too large!?\nClosing connection.\n"},
        RefusedCase{"LargestCountOfFloats", concat({bigEndian(INT32_MAX, 8), bigEndian(4, 4)}),
                    "DataReceiver: Illegal input data - array of 2147483647 elements of 4 bytes is "
                    "too large!?\nClosing connection.\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

// Lowers the address-space limit of this process for one scope, so a large allocation fails.
class AddressSpaceLimit {
public:
  // The first field of /proc/self/statm is the process's current virtual size in pages. The soft
  // limit becomes that size plus `headroom`, so allocations beyond the headroom fail.
  explicit AddressSpaceLimit(rlim_t headroom) {
    getrlimit(RLIMIT_AS, &saved);
    long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
      if (fscanf(f, "%ld", &pages) != 1) pages = 0;
      fclose(f);
    }
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    applied = setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  // Restores the saved limit even when an ASSERT leaves the scope early.
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved); }
  bool ok() const { return applied; }

private:
  rlimit saved{};
  bool applied = false;
};

// AddressSanitizer maps terabytes of shadow memory up front, so a process under it cannot
// live with a lowered address-space limit; the case runs in the ordinary build only.
TEST_F(ReceiverStream, PayloadThatCannotBeAllocatedIsRefusedAndClosesTheConnection) {
#ifdef SURFSTEER_ADDRESS_SANITIZER
  GTEST_SKIP() << "needs a lowered address-space limit, which AddressSanitizer cannot run under";
#endif
  // The largest payload the format allows: 2^31 - 1 one-byte elements.
  send(concat({bigEndian(INT32_MAX, 8), bigEndian(0, 4)}));

  std::string out, err;
  {
    AddressSpaceLimit limit(256u << 20);
    ASSERT_TRUE(limit.ok());
    CaptureOutput capture;
    EXPECT_FALSE(call());
    // The outputs are copied out inside the scope, and the checks run after the limit is restored.
    out = capture.out();
    err = capture.err();
  }
  EXPECT_EQ(out,
            "DataReceiver: Cannot allocate 2147483647 bytes for an array of 2147483647 elements!?\n"
            "Closing connection.\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(portDeleted);
  EXPECT_FALSE(receiver->isAlive());
  expectPeerSeesClose();
  expectSilentForGood();
}

struct ErrorCase {
  const char* label;
  size_t sentBeforeReset;  // bytes of the unit that arrive before the connection is reset
  DataReceiver::Stage stage;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class ReadError : public ReceiverStream, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReadError, PrintsTheStageMessageAndTheNextCallContinuesTheSameField) {
  const ErrorCase& c = GetParam();
  Bytes whole = unit(2, 2, "v=0.25=0:1", elements({0x01020304, 0x0a0b0c0d}, 4));
  // A cut of 0 means no data arrives before the reset, so no call is needed to take in a partial
  // field.
  if (c.sentBeforeReset > 0) {
    send(slice(whole, 0, c.sentBeforeReset));
    EXPECT_FALSE(call());
  }

  // A reset makes the receiver's next recv fail with ECONNRESET. `peer` is set to -1 because that
  // socket is already closed.
  channeltest::resetAndClose(peer);
  peer = -1;
  ASSERT_TRUE(channeltest::waitReadable(receiverFd));
  {
    CaptureOutput capture;
    EXPECT_FALSE(call());
    EXPECT_EQ(capture.out(), "");
    // A read error prints a stage-specific message and strerror on standard error. The stage and
    // the partial field stay as they were, and the connection counts as alive.
    EXPECT_EQ(capture.err(), std::string(c.message) + ": Connection reset by peer\n");
  }
  EXPECT_EQ(receiver->getStage(), c.stage);
  EXPECT_TRUE(outputsUntouched());
  EXPECT_TRUE(receiver->isAlive());

  // The same port carries on over a fresh connection: the rest of the unit completes it.
  auto fresh = testsupport::tcpPair();
  peer = fresh.first;
  receiverFd = fresh.second;
  // Swapping the descriptor under the same port lets the receiver resume mid-field with the bytes
  // it has already kept.
  port->setDescriptor(receiverFd);
  send(slice(whole, c.sentBeforeReset, whole.size()));
  CaptureOutput capture;
  ASSERT_TRUE(call());
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_STREQ(name, "v=0.25=0:1");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(type, 2);
  int32_t values[2];
  memcpy(values, array.get(), sizeof values);
  EXPECT_EQ(values[0], 0x01020304);
  EXPECT_EQ(values[1], 0x0a0b0c0d);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ReadError,
    ::testing::Values(
        ErrorCase{"CountAtStart", 0, DataReceiver::Count,
                  "(DataReceiver)  socket returned Error on RecvSize"},
        ErrorCase{"CountPart", 3, DataReceiver::Count,
                  "(DataReceiver)  socket returned Error on RecvSize"},
        ErrorCase{"Type", 8 + 2, DataReceiver::Type,
                  "(DataReceiver)  socket returned Error on RcvType"},
        ErrorCase{"Name", 12 + 20, DataReceiver::Name,
                  "(DataReceiver)  socket returned Error on RecvName"},
        ErrorCase{"Payload", 76 + 5, DataReceiver::Payload,
                  "(DataReceiver) Socket returned Error on RecvData"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.label; });

TEST_F(ReceiverStream, EndOfStreamHandsOverNothingAndPrintsNothing) {
  // Five of the eight count bytes arrive, so the receiver waits in the Count stage.
  send(slice(unit(1, 0, "x", Bytes{'y'}), 0, 5));
  EXPECT_FALSE(call());
  shutdown(peer, SHUT_WR);
  ASSERT_TRUE(channeltest::waitReadable(receiverFd));

  CaptureOutput capture;
  // At end of stream each call makes one read that returns nothing. It prints nothing and does not
  // close, so the port is never deleted.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(call());
    EXPECT_EQ(reads, 1 + i) << "one read per call";
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(receiver->getStage(), DataReceiver::Count);
  EXPECT_TRUE(outputsUntouched());
  EXPECT_TRUE(receiver->isAlive());
  EXPECT_FALSE(portDeleted);
}

TEST_F(ReceiverStream, DestroyingMidPayloadReleasesItAndClosesTheConnection) {
  // 1000 elements of type 3, at 8 bytes each, make an 8000-byte payload. Only 100 of those bytes
  // arrive, so the allocated array is still pending when the receiver is destroyed.
  send(slice(unit(1000, 3, "v=big", Bytes(8000, 0x55)), 0, 76 + 100));
  EXPECT_FALSE(call());
  ASSERT_EQ(receiver->getStage(), DataReceiver::Payload);

  CaptureOutput capture;
  // The heap in use is measured just around the destructor, so a drop of at least 8000 bytes shows
  // the pending payload was freed.
  long long heldBefore = heapInUse();
  receiver.reset();
  long long heldAfter = heapInUse();
  EXPECT_EQ(capture.out(), "delete DataReceiver\n");
  EXPECT_GE(heldBefore - heldAfter, 8000) << "the 8000-byte payload in progress was not released";
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(portDeleted);
  expectPeerSeesClose();
}

}  // namespace
