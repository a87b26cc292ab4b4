// ErrorReport and RawPort: the error record, descriptor ownership and one-call transfers,
// over pipes and a temporary file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "RawPort.h"
#include "TestSupport.h"

using testsupport::isOpen;

namespace {

// Creates a pipe and aborts the whole run if that fails; an end left at -1 is skipped by the
// destructor.
struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  ~Pipe() {
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
  }
  // Hands an end over to a port, which then owns it.
  int takeRead() { return std::exchange(readEnd, -1); }
  int takeWrite() { return std::exchange(writeEnd, -1); }
  // -1 marks an end already handed over or closed.
  int readEnd = -1;
  int writeEnd = -1;
};

// One read of up to 256 bytes; end of stream or an error both give an empty string, so data larger
// than one chunk needs further calls.
std::string drain(int fd) {
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// --- ErrorReport ---------------------------------------------------------------------------

TEST(ErrorReport, StartsCleared) {
  ErrorReport report;
  EXPECT_EQ(report.lastError, 0);
  EXPECT_EQ(report.errorCount, 0);
  EXPECT_STREQ(report.errorString(), "");
}

// Zero still counts as a call: the count goes to 1 while the text stays empty.
TEST(ErrorReport, ZeroGivesEmptyTextButCounts) {
  ErrorReport report;
  report.setError(0);
  EXPECT_STREQ(report.errorString(), "");
  EXPECT_EQ(report.errorCount, 1);
}

// lastError keeps only the latest number, while errorCount counts every call.
TEST(ErrorReport, KeepsLastNumberAndCountsEach) {
  ErrorReport report;
  report.setError(EBADF);
  report.setError(ECONNREFUSED);
  EXPECT_EQ(report.lastError, ECONNREFUSED);
  EXPECT_EQ(report.errorCount, 2);
}

struct ErrorTextCase {
  const char* name;
  int number;
  const char* text;
};

class ErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

// The text comes from the C library's own message for the number, so these expectations depend on
// that library's wording.
TEST_P(ErrorTextTest, MatchesTheCLibrary) {
  ErrorReport report;
  report.setError(GetParam().number);
  EXPECT_EQ(std::string(report.errorString()), GetParam().text);
}

// Negative and very large numbers outside the table are reported in the same unknown-number form
// as the gaps.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ErrorTextTest,
    testing::Values(ErrorTextCase{"None", 0, ""},
                    ErrorTextCase{"Refused", ECONNREFUSED, "Connection refused"},
                    ErrorTextCase{"Invalid", EINVAL, "Invalid argument"},
                    ErrorTextCase{"BadDescriptor", EBADF, "Bad file descriptor"},
                    // gaps in the library's table and numbers outside it
                    ErrorTextCase{"Gap41", 41, "Unknown error 41"},
                    ErrorTextCase{"Gap58", 58, "Unknown error 58"},
                    ErrorTextCase{"Negative", -5, "Unknown error -5"},
                    ErrorTextCase{"Huge", 100000, "Unknown error 100000"}),
    [](const testing::TestParamInfo<ErrorTextCase>& info) { return std::string(info.param.name); });

// --- RawPort: descriptor ownership -----------------------------------------------------------

TEST(RawPort, DefaultHoldsNoDescriptor) {
  // A default port holds -1, counts no errors and gives empty error text.
  RawPort port;
  EXPECT_FALSE(port.isValid());
  EXPECT_EQ(port.getDescriptor(), -1);
  EXPECT_STREQ(port.errorString(), "");
  EXPECT_EQ(port.errorCount, 0);
}

TEST(RawPort, AdoptsDescriptorAndClosesItOnDestruction) {
  Pipe p;
  int fd = p.takeRead();
  {
    // The port owns fd from here; leaving the block destroys it, which must close the descriptor.
    RawPort port(fd);
    EXPECT_TRUE(port.isValid());
    EXPECT_EQ(port.getDescriptor(), fd);
    EXPECT_TRUE(isOpen(fd));
  }
  EXPECT_FALSE(isOpen(fd));
}

// A negative number is kept as given but makes the port invalid.
TEST(RawPort, NegativeDescriptorMeansNone) {
  RawPort port(-7);
  EXPECT_FALSE(port.isValid());
  EXPECT_EQ(port.getDescriptor(), -7);
}

// Standard input swapped for a pipe, so a port can own descriptor 0 and close it.
class DescriptorZero : public testing::Test {
protected:
  // The original stdin is saved before dup2 so TearDown can put it back after a port in the test
  // has closed descriptor 0.
  void SetUp() override {
    savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    // Descriptor 0 now refers to the pipe's read end, while p keeps its own read end open as well.
    ASSERT_EQ(dup2(p.readEnd, 0), 0);
  }
  // dup2 refills descriptor 0 even though the port closed it, then the saved copy is released.
  void TearDown() override {
    dup2(savedStdin, 0);
    close(savedStdin);
  }
  Pipe p;
  int savedStdin = -1;
};

TEST_F(DescriptorZero, IsValidAndClosedOnDestruction) {
  // Allocated on the heap so it can be deleted, closing 0, before TearDown restores stdin.
  auto* port = new RawPort(0);
  EXPECT_TRUE(port->isValid());
  ASSERT_EQ(::write(p.writeEnd, "z", 1), 1);
  char c = 0;
  // Descriptor 0 counts as valid and usable: the byte written to the pipe comes back through it.
  EXPECT_EQ(port->read(&c, 1), 1);
  EXPECT_EQ(c, 'z');
  delete port;
  // Deleting the port closed descriptor 0 itself.
  EXPECT_FALSE(isOpen(0));
}

// Adopting a new descriptor closes the one held before.
TEST(RawPort, SetDescriptorClosesThePreviousOne) {
  Pipe p;
  int first = p.takeRead();
  int second = p.takeWrite();
  RawPort port(first);
  port.setDescriptor(second);
  EXPECT_FALSE(isOpen(first));
  EXPECT_TRUE(isOpen(second));
  EXPECT_EQ(port.getDescriptor(), second);
}

TEST(RawPort, SetDescriptorOnEmptyPortClosesNothing) {
  Pipe p;
  RawPort port;
  port.setDescriptor(p.readEnd);
  EXPECT_TRUE(isOpen(p.readEnd));
  EXPECT_TRUE(isOpen(p.writeEnd));
  // p still holds the read end, so it is handed over here to keep the pipe and the port from both
  // closing it.
  EXPECT_EQ(port.getDescriptor(), p.takeRead());
}

// Setting -1 closes the held descriptor and leaves the port empty.
TEST(RawPort, SetDescriptorMinusOneLeavesNone) {
  Pipe p;
  int fd = p.takeRead();
  RawPort port(fd);
  port.setDescriptor(-1);
  EXPECT_FALSE(port.isValid());
  EXPECT_FALSE(isOpen(fd));
}

// Passing the held descriptor again must not close it; the read afterwards proves it still works.
TEST(RawPort, SetDescriptorWithTheHeldOneKeepsItOpen) {
  Pipe p;
  int fd = p.takeRead();
  RawPort port(fd);
  port.setDescriptor(fd);
  EXPECT_EQ(port.getDescriptor(), fd);
  EXPECT_TRUE(isOpen(fd));
  ASSERT_EQ(::write(p.writeEnd, "k", 1), 1);
  char c = 0;
  EXPECT_EQ(port.read(&c, 1), 1);
}

// Deleting through a RawPort pointer to a subclass object still closes the descriptor.
TEST(RawPort, DestroyedThroughBasePointerFromSubclass) {
  struct Derived : RawPort {
    using RawPort::RawPort;
  };
  Pipe p;
  int fd = p.takeRead();
  RawPort* port = new Derived(fd);
  delete port;
  EXPECT_FALSE(isOpen(fd));
}

// --- RawPort: transfers ----------------------------------------------------------------------

TEST(RawPort, ReadReturnsWhatOneCallGives) {
  Pipe p;
  RawPort port(p.takeRead());
  ASSERT_EQ(::write(p.writeEnd, "hello", 5), 5);
  char buf[100];
  // read makes one call and returns its count, here the five bytes waiting, not the buffer size.
  EXPECT_EQ(port.read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

// End of stream is a zero return, not an error, so nothing is recorded.
TEST(RawPort, ReadAtEndOfStreamReturnsZeroAndRecordsNothing) {
  Pipe p;
  RawPort port(p.takeRead());
  close(p.takeWrite());
  char buf[8];
  EXPECT_EQ(port.read(buf, sizeof buf), 0);
  EXPECT_EQ(port.errorCount, 0);
  EXPECT_EQ(port.lastError, 0);
}

TEST(RawPort, WriteSendsTheBytes) {
  Pipe p;
  RawPort port(p.takeWrite());
  // The length is explicit, so the embedded NUL and the bytes after it are written too.
  EXPECT_EQ(port.write("abc\0def", 7), 7);
  char buf[16];
  EXPECT_EQ(::read(p.readEnd, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), std::string("abc\0def", 7));
}

TEST(RawPort, FailuresAreRecordedAndLaterSuccessKeepsThem) {
  Pipe p;
  RawPort port(p.takeRead());
  // Non-blocking, so reading the empty pipe fails with EAGAIN instead of blocking the test.
  ASSERT_EQ(port.setNonBlocking(), 0);
  char buf[8];
  EXPECT_EQ(port.read(buf, sizeof buf), -1);  // nothing there yet
  EXPECT_EQ(port.lastError, EAGAIN);
  EXPECT_EQ(port.write("x", 1), -1);  // a read end cannot be written
  EXPECT_EQ(port.lastError, EBADF);
  EXPECT_EQ(port.errorCount, 2);
  EXPECT_STREQ(port.errorString(), "Bad file descriptor");

  // Successful calls clear neither lastError nor the count; a caller must compare errorCount
  // before and after a call to spot a new failure.
  ASSERT_EQ(::write(p.writeEnd, "ok", 2), 2);
  EXPECT_EQ(port.read(buf, sizeof buf), 2);
  EXPECT_EQ(port.lastError, EBADF);
  EXPECT_EQ(port.errorCount, 2);
}

// A negative length fails with EINVAL and is counted on both read and write.
TEST(RawPort, NegativeLengthIsRefused) {
  Pipe p;
  RawPort port(p.takeRead());
  ASSERT_EQ(::write(p.writeEnd, "data", 4), 4);
  char buf[4];
  EXPECT_EQ(port.read(buf, -1), -1);
  EXPECT_EQ(port.lastError, EINVAL);
  EXPECT_EQ(port.write(buf, -1), -1);
  EXPECT_EQ(port.errorCount, 2);
}

// Records the calls that reach the virtual write of buffer and length.
class SpyPort : public RawPort {
public:
  using RawPort::RawPort;
  using RawPort::write;
  // Logs each call that reaches this override, then forwards to the base so the bytes still reach
  // the pipe; the using declaration keeps the base's other write overloads visible.
  int write(const void* buffer, int length) override {
    ++calls;
    lengths += std::to_string(length) + " ";
    return RawPort::write(buffer, length);
  }
  // Number of calls seen and their lengths, each followed by a space.
  int calls = 0;
  std::string lengths;
};

TEST(RawPort, TextWriteGoesThroughTheVirtualWrite) {
  Pipe p;
  SpyPort port(p.takeWrite());
  RawPort& base = port;
  // Called through a base reference: the text overload passes the string's length without its
  // terminator, and an empty string still makes one call with length 0.
  EXPECT_EQ(base.write("four"), 4);
  EXPECT_EQ(base.write(""), 0);
  EXPECT_EQ(port.calls, 2);
  EXPECT_EQ(port.lengths, "4 0 ");
  EXPECT_EQ(drain(p.readEnd), "four");  // no terminating NUL
}

// --- RawPort: duplicate, stream, non-blocking -------------------------------------------------

TEST(RawPort, DuplicateOwnsItsOwnDescriptorOnTheSameFile) {
  Pipe p;
  RawPort port(p.takeWrite());
  // duplicate returns a new port that the caller deletes; it holds a different descriptor on the
  // same pipe.
  RawPort* copy = port.duplicate();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isValid());
  EXPECT_NE(copy->getDescriptor(), port.getDescriptor());
  EXPECT_EQ(copy->write("dup"), 3);
  int copyFd = copy->getDescriptor();
  // Deleting the copy closes only its own descriptor; the original stays open and writable.
  delete copy;
  EXPECT_FALSE(isOpen(copyFd));
  EXPECT_TRUE(isOpen(port.getDescriptor()));
  EXPECT_EQ(port.write("!"), 1);
  // Both writes land in the same pipe, in order.
  EXPECT_EQ(drain(p.readEnd), "dup!");
}

TEST(RawPort, DuplicateOfEmptyPortIsInvalidAndRecordsNothing) {
  RawPort port;
  // Copying an empty port still returns an object, itself empty, and neither port records an
  // error.
  RawPort* copy = port.duplicate();
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->isValid());
  EXPECT_EQ(copy->errorCount, 0);
  EXPECT_EQ(port.errorCount, 0);
  delete copy;
}

TEST(RawPort, StreamReleasedWithoutClosingTheDescriptor) {
  Pipe p;
  RawPort port(p.takeWrite());
  // The stream is opened on the port's own descriptor, not on a copy, as fileno shows.
  FILE* stream = port.openStream("w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fileno(stream), port.getDescriptor());
  fputs("via stdio\n", stream);
  // releaseStream frees the stream without closing the descriptor, and the buffered line reaches
  // the pipe before the later write.
  RawPort::releaseStream(stream);
  EXPECT_TRUE(isOpen(port.getDescriptor()));
  EXPECT_EQ(port.write("after"), 5);
  EXPECT_EQ(drain(p.readEnd), "via stdio\nafter");
}

// An empty port gives a null stream and counts no error.
TEST(RawPort, StreamOnEmptyPortIsNull) {
  RawPort port;
  EXPECT_EQ(port.openStream("r"), nullptr);
  EXPECT_EQ(port.errorCount, 0);
}

TEST(RawPort, SetNonBlockingReplacesTheStatusFlags) {
  // The temporary file is unlinked at once, so it vanishes when its descriptor closes.
  char path[] = "/tmp/surfsteer-rawport-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  // O_APPEND is set first so the test can tell whether setNonBlocking adds to the status flags or
  // replaces them.
  ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND), 0);
  RawPort port(fd);
  EXPECT_EQ(port.setNonBlocking(), 0);
  int flags = fcntl(fd, F_GETFL);
  // O_APPEND is gone and O_NONBLOCK is set: the flags are overwritten, not combined.
  EXPECT_EQ(flags & (O_APPEND | O_NONBLOCK), O_NONBLOCK);
}

// Without a descriptor, -1 is returned and no error is counted.
TEST(RawPort, SetNonBlockingWithoutDescriptorFailsSilently) {
  RawPort port;
  EXPECT_EQ(port.setNonBlocking(), -1);
  EXPECT_EQ(port.errorCount, 0);
}

// --- RawPort: readiness without waiting ------------------------------------------------------

struct InputCase {
  // Case label, whether to move the read end high, whether a byte is waiting, whether the writer
  // is closed, and the answer hasInput must give.
  const char* label;
  bool highDescriptor;  // moved beyond what a select() set can hold
  bool bytesWaiting;
  bool writerClosed;
  bool expected;
};

// Names the case by its label in gtest output.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.label; }

class HasInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(HasInput, TellsWhetherAReadWouldReturnAtOnce) {
  const InputCase& c = GetParam();
  Pipe p;
  int fd = p.takeRead();
  // Moves the read end to a number beyond FD_SETSIZE, raising the soft descriptor limit when
  // needed and skipping when the hard limit is too low.
  if (c.highDescriptor) {
    const int high = FD_SETSIZE + 476;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur <= static_cast<rlim_t>(high)) {
      if (limit.rlim_max <= static_cast<rlim_t>(high)) {
        GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
      }
      // Only the soft limit is raised, to one above the target number, which the hard limit
      // already allows.
      limit.rlim_cur = high + 1;
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    // dup2 onto the high number, then the original is closed, so only the high descriptor refers
    // to the read end.
    ASSERT_EQ(dup2(fd, high), high);
    close(fd);
    fd = high;
  }
  RawPort port(fd);
  if (c.bytesWaiting) {
    ASSERT_EQ(::write(p.writeEnd, "x", 1), 1);
  }
  // Closing the write end gives end of stream, which counts as input because a read would return
  // at once with 0.
  if (c.writerClosed) close(p.takeWrite());

  EXPECT_EQ(port.hasInput(), c.expected);
  // Asking counts no error, even on a descriptor beyond select's set.
  EXPECT_EQ(port.errorCount, 0);
  if (c.bytesWaiting) {
    // Asking consumed nothing.
    char byte = 0;
    EXPECT_EQ(port.read(&byte, 1), 1);
    EXPECT_EQ(byte, 'x');
  }
}

// The high-descriptor cases expect the same answers as the low ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, HasInput,
    ::testing::Values(InputCase{"NothingWaiting", false, false, false, false},
                      InputCase{"BytesWaiting", false, true, false, true},
                      InputCase{"EndOfStream", false, false, true, true},
                      InputCase{"HighDescriptorNothingWaiting", true, false, false, false},
                      InputCase{"HighDescriptorBytesWaiting", true, true, false, true},
                      InputCase{"HighDescriptorEndOfStream", true, false, true, true}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.label; });

// An empty port reports no input.
TEST(RawPort, WithoutDescriptorHasNoInput) {
  RawPort port;
  EXPECT_FALSE(port.hasInput());
}
