// RawTCPport's tuning operations and its network-order integer blocks, on loopback sockets.
// A thin wrapper around getprotobyname counts the protocol look-ups and can make them fail, so a
// test can tell that the TCP level is looked up by name and what happens when it is not found.
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RawTCPport.h"
#include "TestSupport.h"

using testsupport::CaptureOutput;
using testsupport::lines;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

namespace {

// Record shared between the getprotobyname wrapper and the tests. It lives at namespace scope so
// the extern "C" function can reach it.
struct ProtocolLookUps {
  std::vector<std::string> names;  // every name asked for, in order
  bool fail = false;               // answer "not found" with LookUpErrno
} protocols;

// What a failed look-up leaves in errno.
constexpr int LookUpErrno = ENOENT;

using ProtocolFn = protoent* (*)(const char*);

}  // namespace

// Defined in the test program, this getprotobyname takes precedence over the C library's for the
// port's look-ups. It records each name asked for, storing a null name as "(null)". When fail is
// set it returns null with errno ENOENT without asking the real function.
extern "C" protoent* getprotobyname(const char* name) {
  // dlsym with RTLD_NEXT finds the next definition of the symbol, the library's own. The static
  // local resolves it once, on the first call.
  static auto real = reinterpret_cast<ProtocolFn>(dlsym(RTLD_NEXT, "getprotobyname"));
  protocols.names.emplace_back(name != nullptr ? name : "(null)");
  if (protocols.fail) {
    errno = LookUpErrno;
    return nullptr;
  }
  return real(name);
}

namespace {

// Reads an integer socket option. The -12345 sentinel survives a failed read, so a failure cannot
// pass for the values 0 or 1.
int intOption(RawTCPport& port, int level, int name) {
  int value = -12345;
  int length = 4;
  port.getOption(level, name, &value, &length);
  return value;
}

// A client port connected to a plain socket that plays the peer.
class Connected : public testing::Test {
protected:
  void SetUp() override {
    // The record is reset before connecting so each test counts its look-ups from zero, with
    // failure off.
    protocols = ProtocolLookUps{};
    {
      CaptureOutput quiet;
      port = new RawTCPport("127.0.0.1", listener.port());
      // If the connect fails, this assertion leaves SetUp, and gtest then skips the test body.
      ASSERT_EQ(port->connect(), 1);
    }
    peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    // The record is reset again so a set fail flag cannot reach the next test.
    protocols = ProtocolLookUps{};
    delete port;
    if (peer >= 0) close(peer);
  }
  void peerSends(const Bytes& bytes) {
    ASSERT_TRUE(testsupport::writeAll(peer, bytes.data(), bytes.size()));
    // Wait until they are there, so that one read sees all of them.
    pollfd p{port->getDescriptor(), POLLIN, 0};
    // Waits up to 5000 ms until the port's descriptor is readable.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  }
  testsupport::Listener listener;
  RawTCPport* port = nullptr;
  int peer = -1;
};

// A port that never had a socket.
class NoSocket : public testing::Test {
protected:
  // With -1 installed, every socket call the port makes fails with EBADF.
  void SetUp() override { port.setDescriptor(-1); }
  RawTCPport port{0, 5};
};

}  // namespace

// --- window size -------------------------------------------------------------------------------

class WindowSizeTest : public testing::TestWithParam<int> {};

// Linux doubles the buffer sizes given to SO_SNDBUF and SO_RCVBUF. The port reads each size back,
// sees it differ from the request and warns, yet returns 0 and counts nothing.
TEST_P(WindowSizeTest, LinuxKeepsTwiceTheSizeAndBothWarningsSayIt) {
  int size = GetParam();
  RawTCPport port(0, 5);
  CaptureOutput capture;
  EXPECT_EQ(port.setTCPwindowSize(size), 0);
  capture.stop();
  // For 8192, each line reads real=16384 desired=8192.
  std::string twice = std::to_string(2 * size);
  std::string desired = std::to_string(size);
  EXPECT_EQ(lines(capture.err()),
            (Lines{"setTCPwindowSize: Failed to set proper sendbuf size real=" + twice + " desired=" + desired,
                   "setTCPwindowSize: Failed to set proper recvbuf size real=" + twice + " desired=" + desired}));
  EXPECT_EQ(capture.out(), "");
  int value = 0;
  EXPECT_EQ(port.getSendBufSize(&value), 0);
  EXPECT_EQ(value, 2 * size);
  EXPECT_EQ(port.getRecvBufSize(&value), 0);
  EXPECT_EQ(value, 2 * size);
  EXPECT_EQ(port.errorCount, 0);
}

// Within the default limits of a Linux machine (net.core.rmem_max and wmem_max, 212992).
INSTANTIATE_TEST_SUITE_P(Sizes, WindowSizeTest, testing::Values(8192, 65536, 100000));

TEST(SocketTuning, NegativeWindowSizeIsPrintedUnsigned) {
  RawTCPport port(0, 5);
  CaptureOutput capture;
  // -1 is printed as unsigned, 2^32 - 1 = 4294967295. The real sizes the kernel kept are read back
  // through the getters, so the expected lines use them.
  EXPECT_EQ(port.setTCPwindowSize(-1), 0);
  capture.stop();
  int send = 0, recv = 0;
  port.getSendBufSize(&send);
  port.getRecvBufSize(&recv);
  EXPECT_EQ(lines(capture.err()),
            (Lines{"setTCPwindowSize: Failed to set proper sendbuf size real=" + std::to_string(send) + " desired=4294967295",
                   "setTCPwindowSize: Failed to set proper recvbuf size real=" + std::to_string(recv) + " desired=4294967295"}));
}

TEST_F(NoSocket, WindowSizeReportsBothSettersInPerrorStyle) {
  CaptureOutput capture;
  // Each setter prints its own message and then the error text on a line starting ": ". The
  // read-back that follows fails too and shows as real=0. The call returns -1 and counts nothing.
  EXPECT_EQ(port.setTCPwindowSize(4096), -1);
  capture.stop();
  // A read-back that fails shows as real=0.
  EXPECT_EQ(lines(capture.err()), (Lines{"RawTCPport::setSendBufSize() failed",
                                         ": Bad file descriptor",
                                         "setTCPwindowSize: Failed to set proper sendbuf size real=0 desired=4096",
                                         "RawTCPport::setRecvBufSize() failed",
                                         ": Bad file descriptor",
                                         "setTCPwindowSize: Failed to set proper recvbuf size real=0 desired=4096"}));
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(port.errorCount, 0);
}

TEST(SocketTuning, BufferSettersAndGettersAreSilent) {
  RawTCPport port(0, 5);
  CaptureOutput capture;
  EXPECT_EQ(port.setSendBufSize(10000), 0);
  EXPECT_EQ(port.setRecvBufSize(12000), 0);
  int value = 0;
  EXPECT_EQ(port.getSendBufSize(&value), 0);
  // 10000 was asked for and 20000 kept, because of the kernel's doubling. These plain setters do
  // not compare and so print nothing.
  EXPECT_EQ(value, 20000);
  EXPECT_EQ(port.getRecvBufSize(&value), 0);
  EXPECT_EQ(value, 24000);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
}

// --- the other options -------------------------------------------------------------------------

TEST_F(Connected, NoDelayGoesToTheTcpLevelAndRecordsTheLookUp) {
  // TCP_NODELAY is set on the level found by the "tcp" protocol look-up, and the call returns 0.
  EXPECT_EQ(port->setTCPnoDelay(1), 0);
  EXPECT_NE(intOption(*port, IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_EQ(port->errorCount, 1);  // the protocol look-up is recorded whatever it gives
  EXPECT_EQ(port->setTCPnoDelay(0), 0);
  EXPECT_EQ(intOption(*port, IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_EQ(port->errorCount, 2);
  // The level comes from the protocol database by name, on every call.
  EXPECT_EQ(protocols.names, (std::vector<std::string>{"tcp", "tcp"}));
}

TEST_F(Connected, MaxSegmentIsReadFromTheTcpLevel) {
  // The maximum segment size is the TCP_MAXSEG value, which is positive on a connected socket.
  int segment = port->getTCPmaxSegment();
  EXPECT_GT(segment, 0);
  EXPECT_EQ(segment, intOption(*port, IPPROTO_TCP, TCP_MAXSEG));
  EXPECT_EQ(protocols.names, (std::vector<std::string>{"tcp"}));
}

TEST_F(Connected, FailedProtocolLookUpIsReportedByNoDelayAlone) {
  // From here on, every protocol look-up returns null with ENOENT.
  protocols.fail = true;
  CaptureOutput capture;
  EXPECT_EQ(port->setTCPnoDelay(1), -1);
  // Both calls fail with -1, yet only setTCPnoDelay prints a line. lastError is ENOENT and
  // errorCount is 2, so both calls record the failure.
  EXPECT_EQ(port->getTCPmaxSegment(), -1);
  capture.stop();
  EXPECT_EQ(capture.err(), "RawTCPport::setTCPnoDelay() failed to getprotobyname(tcp): " +
                               std::string(strerror(LookUpErrno)) + "\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(port->lastError, LookUpErrno);
  EXPECT_EQ(port->errorCount, 2);
  EXPECT_EQ(intOption(*port, IPPROTO_TCP, TCP_NODELAY), 0);  // the option was not touched
  EXPECT_EQ(protocols.names, (std::vector<std::string>{"tcp", "tcp"}));
}

TEST_F(NoSocket, NoDelayAndMaxSegmentFailQuietly) {
  CaptureOutput capture;
  // Without a socket, both calls return -1 and neither prints anything.
  EXPECT_EQ(port.setTCPnoDelay(1), -1);
  EXPECT_EQ(port.getTCPmaxSegment(), -1);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
}

TEST(SocketTuning, FastAckIsNotOfferedAndSaysSoEveryTime) {
  RawTCPport port(0, 5);
  CaptureOutput capture;
  // setTCPfastAck returns 1 and prints the same line with the default argument, with 0, and even
  // without a socket.
  EXPECT_EQ(port.setTCPfastAck(), 1);
  port.setDescriptor(-1);
  EXPECT_EQ(port.setTCPfastAck(0), 1);
  capture.stop();
  EXPECT_EQ(capture.err(), "No TCP_FASTACK on this platform\nNo TCP_FASTACK on this platform\n");
  EXPECT_EQ(capture.out(), "");
}

TEST(SocketTuning, KeepAliveAndDebugSetTheirOptions) {
  RawTCPport port(0, 5);
  EXPECT_EQ(port.setKeepAlive(1), 0);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(port.setKeepAlive(0), 0);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_KEEPALIVE), 0);

  // Turning debugging on needs CAP_NET_ADMIN: the port gives what the system gives a socket.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  // A plain socket tried with the same option shows whether this process may turn SO_DEBUG on. The
  // port is expected to give the same result.
  int allowed = setsockopt(probe, SOL_SOCKET, SO_DEBUG, &on, sizeof on);
  close(probe);
  EXPECT_EQ(port.setDebug(1), allowed);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_DEBUG), allowed == 0 ? 1 : 0);
  // Turning debugging off succeeds without privilege.
  EXPECT_EQ(port.setDebug(0), 0);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_DEBUG), 0);
}

namespace {
// An empty handler; only its address matters, to check what was installed.
void brokenPipeHandler(int) {}
}  // namespace

TEST(SocketTuning, KeepAliveHandlerInstallsTheBrokenPipeHandler) {
  struct sigaction before {};
  // The current SIGPIPE disposition is saved and restored at the end so later tests see it
  // unchanged.
  sigaction(SIGPIPE, nullptr, &before);
  RawTCPport port(0, 5);
  // setKeepAliveHandler turns SO_KEEPALIVE on and installs the given function as the SIGPIPE
  // handler.
  EXPECT_EQ(port.setKeepAliveHandler(brokenPipeHandler), 0);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_KEEPALIVE), 1);
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &brokenPipeHandler);
  sigaction(SIGPIPE, &before, nullptr);
}

TEST(SocketTuning, LingerNeverMakesTheCloseAbortive) {
  RawTCPport port(0, 5);
  EXPECT_EQ(port.setLinger(1), -1);  // the 4-byte form is refused
  // -1 sentinels show whether getOption wrote the structure.
  linger value{-1, -1};
  int length = sizeof value;
  ASSERT_EQ(port.getOption(SOL_SOCKET, SO_LINGER, &value, &length), 0);
  EXPECT_EQ(value.l_onoff, 0);
  // The refused call leaves linger off and is not counted.
  EXPECT_EQ(port.errorCount, 0);
}

// Linger asked for on a connected port, and by the fast client's constructor before it connects:
// either way the close stays graceful.
struct GracefulCloseCase {
  const char* name;
  // Builds a connected port for the listener's port number; the test owns the result.
  std::function<RawTCPport*(int listenerPort)> connect;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const GracefulCloseCase& c, std::ostream* os) { *os << c.name; }

class GracefulCloseTest : public testing::TestWithParam<GracefulCloseCase> {};

TEST_P(GracefulCloseTest, CloseAfterLingerStillDeliversEverything) {
  testsupport::Listener listener;
  std::unique_ptr<RawTCPport> port;
  {
    CaptureOutput quiet;
    port.reset(GetParam().connect(listener.port()));
  }
  ASSERT_EQ(port->isAlive(), 1);
  int peer = listener.acceptOne();
  ASSERT_GE(peer, 0);
  // 300000 bytes are more than the socket buffers hold, so the writer would stall unless the peer
  // reads at the same time.
  std::string data(300000, 'd');
  // More than the socket buffers hold: the peer reads while the port writes.
  size_t received = 0;
  ssize_t last = -1;
  std::thread reader([&] {
    received = testsupport::readExactly(peer, data.size(), 10000).size();
    char c;
    // After all the data, one more receive tells an orderly end (0) apart from a reset (-1).
    last = recv(peer, &c, 1, 0);
  });
  // Writes through the raw descriptor with the test helper, not through the port's own write
  // calls.
  EXPECT_TRUE(testsupport::writeAll(port->getDescriptor(), data.data(), data.size()));
  // Deleting the port closes its socket while data may still be in flight. A graceful close still
  // delivers all of it before the end of stream.
  port.reset();
  reader.join();
  // Everything arrives, then an orderly end of stream, not a reset.
  EXPECT_EQ(received, data.size());
  EXPECT_EQ(last, 0);
  close(peer);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, GracefulCloseTest,
    testing::Values(GracefulCloseCase{"LingerSetOnAConnectedPort",
                                      [](int p) {
                                        auto* port = new RawTCPport("127.0.0.1", p);
                                        port->connect();
                                        // The results of connect and setLinger are not checked
                                        // here; the test checks alive and the delivery instead.
                                        port->setLinger(1);
                                        return port;
                                      }},
                    GracefulCloseCase{"FastClientWithWindowSize",
                                      [](int p) -> RawTCPport* { return new FastTCPclient("127.0.0.1", p, 65536); }}),
    [](const testing::TestParamInfo<GracefulCloseCase>& info) { return std::string(info.param.name); });

struct SilentFailureCase {
  const char* name;
  std::function<int(RawTCPport&)> call;
};

class SilentFailureTest : public testing::TestWithParam<SilentFailureCase> {};

TEST_P(SilentFailureTest, FailsWithoutRecordOrMessage) {
  RawTCPport port(0, 5);
  port.setDescriptor(-1);
  CaptureOutput capture;
  // Each option call on descriptor -1 returns -1, with no message and no count.
  EXPECT_EQ(GetParam().call(port), -1);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  EXPECT_EQ(port.errorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SilentFailureTest,
    testing::Values(SilentFailureCase{"SendBuf", [](RawTCPport& p) { return p.setSendBufSize(4096); }},
                    SilentFailureCase{"RecvBuf", [](RawTCPport& p) { return p.setRecvBufSize(4096); }},
                    SilentFailureCase{"GetSendBuf", [](RawTCPport& p) { int v; return p.getSendBufSize(&v); }},
                    SilentFailureCase{"GetRecvBuf", [](RawTCPport& p) { int v; return p.getRecvBufSize(&v); }},
                    SilentFailureCase{"KeepAlive", [](RawTCPport& p) { return p.setKeepAlive(1); }},
                    SilentFailureCase{"Debug", [](RawTCPport& p) { return p.setDebug(0); }},
                    SilentFailureCase{"Linger", [](RawTCPport& p) { return p.setLinger(1); }},
                    SilentFailureCase{"ReuseAddress", [](RawTCPport& p) { return p.setReuseAddress(1); }}),
    [](const testing::TestParamInfo<SilentFailureCase>& info) { return std::string(info.param.name); });

// --- integer blocks ----------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  // Each writer sends one 8-byte block: the value in network byte order in the first four bytes,
  // then four zero bytes. A short is sign-extended first, so -2 becomes ff ff ff fe.
  std::function<int(RawTCPport&)> write;
  Bytes block;
};

class IntegerWriteTest : public Connected, public testing::WithParamInterface<WriteCase> {};

TEST_P(IntegerWriteTest, SendsOneEightByteBlock) {
  EXPECT_EQ(GetParam().write(*port), 8);
  Bytes got = testsupport::readExactly(peer, 8);
  EXPECT_EQ(got, GetParam().block);
  // Nothing more than the block.
  pollfd p{peer, POLLIN, 0};
  // A zero timeout checks that nothing more is waiting right now.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, IntegerWriteTest,
    testing::Values(
        WriteCase{"IntOne", [](RawTCPport& p) { return p.writeInt(1); }, {0, 0, 0, 1, 0, 0, 0, 0}},
        WriteCase{"IntMinusOne", [](RawTCPport& p) { return p.writeInt(-1); }, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
        WriteCase{"IntPattern", [](RawTCPport& p) { return p.writeInt(0x12345678); }, {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}},
        WriteCase{"LongMin", [](RawTCPport& p) { return p.writeLong(INT32_MIN); }, {0x80, 0, 0, 0, 0, 0, 0, 0}},
        WriteCase{"LongPattern", [](RawTCPport& p) { return p.writeLong(0x0a0b0c0d); }, {0x0a, 0x0b, 0x0c, 0x0d, 0, 0, 0, 0}},
        WriteCase{"ShortMinusTwo", [](RawTCPport& p) { return p.writeShort(-2); }, {0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 0}},
        WriteCase{"ShortPositive", [](RawTCPport& p) { return p.writeShort(0x2345); }, {0, 0, 0x23, 0x45, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Selects which reader a case calls; Int and Long both fill an int32_t.
enum class Width { Int, Long, Short };

struct ReadCase {
  const char* name;
  Width width;
  Bytes block;
  int32_t value;
};

class IntegerReadTest : public Connected, public testing::WithParamInterface<ReadCase> {};

TEST_P(IntegerReadTest, StoresTheConvertedValue) {
  peerSends(GetParam().block);
  // readShort keeps only the low two bytes of the first four. In ShortIgnoresHighBytes, 7f 00 80
  // 00 gives 0x8000, which is INT16_MIN. The last four bytes of every block are ignored, as the 9s
  // in IntOne show.
  if (GetParam().width == Width::Short) {
    int16_t value = 0;
    EXPECT_EQ(port->readShort(&value), 8);
    EXPECT_EQ(value, GetParam().value);
  } else {
    int32_t value = 0;
    EXPECT_EQ(GetParam().width == Width::Int ? port->readInt(&value) : port->readLong(&value), 8);
    EXPECT_EQ(value, GetParam().value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, IntegerReadTest,
    testing::Values(ReadCase{"IntOne", Width::Int, {0, 0, 0, 1, 9, 9, 9, 9}, 1},
                    ReadCase{"IntMinusTwo", Width::Int, {0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 0}, -2},
                    ReadCase{"LongMax", Width::Long, {0x7f, 0xff, 0xff, 0xff, 1, 2, 3, 4}, INT32_MAX},
                    ReadCase{"ShortLowBytes", Width::Short, {0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0}, 0x2345},
                    ReadCase{"ShortNegative", Width::Short, {0x00, 0x00, 0xff, 0xfe, 0, 0, 0, 0}, -2},
                    ReadCase{"ShortIgnoresHighBytes", Width::Short, {0x7f, 0x00, 0x80, 0x00, 0, 0, 0, 0}, INT16_MIN}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(Connected, IntegerRoundTripBetweenTwoPorts) {
  testsupport::Listener other;
  RawTCPport* reader = nullptr;
  {
    CaptureOutput quiet;
    reader = new RawTCPport("127.0.0.1", other.port());
    ASSERT_EQ(reader->connect(), 1);
  }
  int acceptedFd = other.acceptOne();
  ASSERT_GE(acceptedFd, 0);
  IPaddress peerAddress;
  // The accepted descriptor is wrapped in a port built from an empty IPaddress, giving a second,
  // writing port at the other end of the connection.
  RawTCPport writer(peerAddress, acceptedFd);
  EXPECT_EQ(writer.writeInt(1), 8);
  // -300 is sent sign-extended to 32 bits and comes back intact through readShort.
  EXPECT_EQ(writer.writeShort(-300), 8);
  int32_t i = 0;
  int16_t s = 0;
  EXPECT_EQ(reader->readInt(&i), 8);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(reader->readShort(&s), 8);
  EXPECT_EQ(s, -300);
  delete reader;
}

TEST_F(Connected, ReadIntAtEndOfStreamReturnsZero) {
  close(std::exchange(peer, -1));
  int32_t value = 77;
  // At end of stream readInt returns 0 and stores 0 over the 77, without recording an error.
  EXPECT_EQ(port->readInt(&value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(port->errorCount, 0);
}

TEST(SocketTuning, FailedIntegerReadLeavesTheNumberInTheRecord) {
  RawTCPport port(0, 5);  // never connected
  int32_t value = 77;
  // An unconnected socket gives ENOTCONN. After -1 is installed, writeInt gives EBADF, and
  // errorCount counts both failures.
  EXPECT_EQ(port.readInt(&value), -1);
  EXPECT_EQ(port.lastError, ENOTCONN);
  EXPECT_EQ(port.errorCount, 1);
  port.setDescriptor(-1);
  EXPECT_EQ(port.writeInt(5), -1);
  EXPECT_EQ(port.lastError, EBADF);
  EXPECT_EQ(port.errorCount, 2);
}

TEST_F(Connected, ShortBlockReadLeavesTheRestOnTheStream) {
  peerSends({0, 0, 0, 7, 0xaa});  // five bytes of a block have arrived
  int32_t value = 0;
  // readInt returns the byte count of one receive. Here it takes all five bytes, the 0xaa
  // included, and the value comes from the first four.
  EXPECT_EQ(port->readInt(&value), 5);
  EXPECT_EQ(value, 7);
  // The block's last three bytes come later and open the next read, which is out of step.
  peerSends({0xbb, 0xcc, 0xdd, /* next block */ 0, 0, 0, 9, 0, 0, 0, 0});
  // The next receive takes bb cc dd 00 00 00 09 00, so the value is 0xbbccdd00 and the 9 is lost.
  EXPECT_EQ(port->readInt(&value), 8);
  EXPECT_EQ(value, static_cast<int32_t>(0xbbccdd00u));
  // Only the last three zero bytes remain, so this read returns 3.
  EXPECT_EQ(port->readInt(&value), 3);
}

TEST_F(Connected, FewerThanFourBytesFillTheHighOrderBytes) {
  peerSends({0x12, 0x34});
  int32_t value = -1;
  // Two bytes fill the high-order end, and the rest read as zero, giving 0x12340000 in place of
  // the -1.
  EXPECT_EQ(port->readInt(&value), 2);
  EXPECT_EQ(value, 0x12340000);
}
