// RawTCPport over real loopback sockets: the three roles, connect/bind/listen/accept with their
// results, alive flag and failure lines, and the one-call transfers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RawTCPport.h"
#include "TestSupport.h"

using testsupport::CaptureOutput;
using testsupport::lines;
using Lines = std::vector<std::string>;

using testsupport::isOpen;
using testsupport::boundPort;

namespace {

// Reads an integer socket option through the port's getOption. The -12345 sentinel stays in the
// result when the call fails or writes nothing, so a failed read is never mistaken for an option
// that is off (0) or on. The length of 4 matches the int being filled in.
int intOption(RawTCPport& port, int level, int name) {
  int value = -12345;
  int length = 4;
  port.getOption(level, name, &value, &length);
  return value;
}

// Resolves a dotted IPv4 address back to a host name through the system resolver, giving the empty
// string when no name exists. Tests compare the port's announcement against this, so they hold
// whatever names the machine's host configuration gives.
std::string reverseName(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  hostent* h = gethostbyaddr(&a, sizeof a, AF_INET);
  return h != nullptr ? h->h_name : "";
}

// A client port built quietly (its trace lines are checked elsewhere).
RawTCPport* quietClient(const char* host, int port) {
  // The capture swallows the two trace lines the client constructor prints for as long as this
  // scope lasts. The port is returned on the heap, and the caller deletes it.
  CaptureOutput quiet;
  return new RawTCPport(host, port);
}

// A listening RawTCPport on a kernel-chosen port of all local addresses.
struct ListeningPort {
  // Port number 0 with a queue of 5 makes a server-role port. Binding port 0 lets the kernel
  // choose a free port, and boundPort reads the chosen number back from the descriptor so clients
  // can reach it. bind must run before listen, and each is expected to return 0.
  ListeningPort() : port(0, 5) {
    EXPECT_EQ(port.bind(), 0);
    EXPECT_EQ(port.listen(), 0);
    number = boundPort(port.getDescriptor());
  }
  // Accepts under a capture so the "Accepted connection from" line stays out of the test's output.
  // It returns null when accept fails, which the non-blocking test relies on while it retries.
  RawTCPport* acceptQuietly() {
    CaptureOutput quiet;
    return port.accept();
  }
  RawTCPport port;
  // Kernel-assigned port number; it stays 0 until the constructor reads it back after bind.
  int number = 0;
};

}  // namespace

// --- construction ------------------------------------------------------------------------------

TEST(RawTCPport, ClientConstructorTracesAddressAndSocket) {
  // The capture starts before the port is built, so the constructor's trace lines land in it.
  CaptureOutput capture;
  RawTCPport port("127.0.0.1", 4711);
  // The second trace line carries the new socket's descriptor, so the expected text is built from
  // getDescriptor rather than from a fixed number.
  EXPECT_EQ(lines(capture.out()), (Lines{"Set address at 127.0.0.1:4711", "SOCK: " + std::to_string(port.getDescriptor())}));
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(port.isValid());
  // A client is not alive after construction; only a successful connect makes it 1.
  EXPECT_EQ(port.isAlive(), 0);
  EXPECT_EQ(port.getQueueSize(), 5);
  // SO_REUSEADDR is already on as soon as construction finishes, in both roles.
  EXPECT_NE(intOption(port, SOL_SOCKET, SO_REUSEADDR), 0);
  // Only the name flag is set, so an unresolvable name does not fail here and first shows up when
  // connect runs (see UnresolvableHostFailsAsInvalidArgument).
  EXPECT_EQ(port.getAddress().getFlags(), IPaddress::NameValid);  // not looked up yet
}

TEST(RawTCPport, ClientWithNullHostTracesNull) {
  CaptureOutput capture;
  // A null host does not stop construction: the trace prints "(null)", a socket is still created,
  // and only the address object complains on stderr.
  RawTCPport port(nullptr, 7);
  EXPECT_EQ(lines(capture.out()), (Lines{"Set address at (null):7", "SOCK: " + std::to_string(port.getDescriptor())}));
  EXPECT_EQ(capture.err(), "IPaddress::setAddress(): Error! Null Host name.\n");
}

TEST(RawTCPport, ServerConstructorIsSilentAndNotAlive) {
  CaptureOutput capture;
  // For the server constructor the first argument is the port number and the second is the queue
  // size. Unlike the client constructor, it prints nothing.
  RawTCPport port(0, 17);
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(port.isValid());
  EXPECT_EQ(port.isAlive(), 0);
  EXPECT_EQ(port.getQueueSize(), 17);
  EXPECT_NE(intOption(port, SOL_SOCKET, SO_REUSEADDR), 0);
  // The server role takes every local address, INADDR_ANY, compared in network byte order.
  EXPECT_EQ(port.getAddress().getSockAddrIn()->sin_addr.s_addr, htonl(INADDR_ANY));
}

// --- connect -----------------------------------------------------------------------------------

TEST(RawTCPport, ConnectSucceedsWithOne) {
  testsupport::Listener listener;
  RawTCPport* port = quietClient("127.0.0.1", listener.port());
  CaptureOutput capture;
  // connect reports success as 1, whereas bind and listen report success as 0.
  EXPECT_EQ(port->connect(), 1);
  EXPECT_EQ(port->isAlive(), 1);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  // The listener accepts only after the port's connect, taking the peer end of the connection.
  int peer = listener.acceptOne();
  ASSERT_GE(peer, 0);
  // Writing a C string sends its length without the terminator, here 2 bytes.
  EXPECT_EQ(port->write("hi"), 2);
  EXPECT_EQ(testsupport::readExactly(peer, 2), (std::vector<unsigned char>{'h', 'i'}));
  close(peer);
  delete port;
}

TEST(RawTCPport, RefusedConnectReportsTwoLinesAndKeepsTheSocket) {
  // closedPort supplies a port with no listener, so the kernel refuses the connection.
  RawTCPport* port = quietClient("127.0.0.1", testsupport::closedPort());
  CaptureOutput capture;
  EXPECT_EQ(port->connect(), -1);
  capture.stop();
  // A failed connect prints two lines: the reason with the strerror text, then a fixed "connect::
  // failed".
  EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPport: connection failed because:Connection refused", "connect:: failed"}));
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(port->isAlive(), 0);
  // lastError keeps the errno of the failure, and errorCount counts recorded failures.
  EXPECT_EQ(port->lastError, ECONNREFUSED);
  EXPECT_EQ(port->errorCount, 1);
  EXPECT_TRUE(port->isValid());
  // The failed connect leaves the socket open and the port still valid.
  EXPECT_TRUE(isOpen(port->getDescriptor()));
  delete port;
}

TEST(RawTCPport, FailedConnectClearsAlive) {
  testsupport::Listener listener;
  RawTCPport* port = quietClient("127.0.0.1", listener.port());
  ASSERT_EQ(port->connect(), 1);
  CaptureOutput capture;
  // A second connect on a connected socket fails with "already connected", and the port then sets
  // alive back to 0 even though the socket stays connected.
  EXPECT_EQ(port->connect(), -1);  // already connected
  capture.stop();
  EXPECT_EQ(lines(capture.err()),
            (Lines{"class RawTCPport: connection failed because:Transport endpoint is already connected", "connect:: failed"}));
  EXPECT_EQ(port->isAlive(), 0);
  delete port;
}

TEST(RawTCPport, UnresolvableHostFailsAsInvalidArgument) {
  // Names in the reserved .invalid domain never resolve.
  RawTCPport* port = quietClient("nosuchhost.invalid", 80);
  CaptureOutput capture;
  EXPECT_EQ(port->connect(), -1);
  capture.stop();
  // A name that does not resolve surfaces from connect as EINVAL.
  EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPport: connection failed because:Invalid argument", "connect:: failed"}));
  EXPECT_EQ(port->isAlive(), 0);
  EXPECT_EQ(port->lastError, EINVAL);
  delete port;
}

// --- bind, listen ------------------------------------------------------------------------------

TEST(RawTCPport, BindReturnsZeroAndListenMakesAlive) {
  RawTCPport port(0, 5);
  CaptureOutput capture;
  // bind alone does not make the port alive; the next step, listen, does.
  EXPECT_EQ(port.bind(), 0);
  EXPECT_EQ(port.isAlive(), 0);
  EXPECT_EQ(port.listen(), 0);
  EXPECT_EQ(port.isAlive(), 1);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  // A plain client reaching the kernel-chosen port shows that the socket really listens.
  int peer = testsupport::connectTo(boundPort(port.getDescriptor()));
  EXPECT_GE(peer, 0);
  close(peer);
}

TEST(RawTCPport, BindOnBusyPortFails) {
  // busy holds the port, so binding the same number a second time must fail.
  testsupport::Listener busy;
  RawTCPport port(busy.port(), 5);
  CaptureOutput capture;
  EXPECT_EQ(port.bind(), -1);
  capture.stop();
  // Failures of bind, listen and accept are printed under the RawTCPserver prefix, as one line
  // each.
  EXPECT_EQ(capture.err(), "class RawTCPserver: bind() failed because:Address already in use\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(port.isAlive(), 0);
  EXPECT_EQ(port.lastError, EADDRINUSE);
  EXPECT_EQ(port.errorCount, 1);
  EXPECT_TRUE(isOpen(port.getDescriptor()));
}

TEST(RawTCPport, BindNeverChangesAlive) {
  ListeningPort listening;
  ASSERT_EQ(listening.port.isAlive(), 1);
  CaptureOutput capture;
  // Binding again after listen fails with EINVAL, yet alive stays 1 because bind never touches it.
  EXPECT_EQ(listening.port.bind(), -1);  // bound already
  capture.stop();
  EXPECT_EQ(capture.err(), "class RawTCPserver: bind() failed because:Invalid argument\n");
  EXPECT_EQ(listening.port.isAlive(), 1);
}

// One listen failure case: the name used for the test instance, a factory for the descriptor to
// install, and the expected stderr line.
struct ListenFailureCase {
  const char* name;
  std::function<int()> makeDescriptor;
  const char* line;
};

class ListenFailureTest : public testing::TestWithParam<ListenFailureCase> {};

TEST_P(ListenFailureTest, ReportsOneLineAndLeavesAliveAsItWas) {
  RawTCPport port(0, 5);
  // setDescriptor swaps the port's socket for the case's descriptor before listen is tried.
  port.setDescriptor(GetParam().makeDescriptor());
  CaptureOutput capture;
  EXPECT_EQ(port.listen(), -1);
  capture.stop();
  EXPECT_EQ(capture.err(), std::string(GetParam().line) + "\n");
  EXPECT_EQ(capture.out(), "");
  // Alive was 0 before listen and stays 0 after listen fails.
  EXPECT_EQ(port.isAlive(), 0);
  EXPECT_EQ(port.errorCount, 1);
}

// The three cases are a datagram socket, where listen is unsupported, a regular file, which is not
// a socket, and -1, which is no descriptor at all. The last lambda names each instance after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, ListenFailureTest,
    testing::Values(
        ListenFailureCase{"DatagramSocket", [] { return socket(AF_INET, SOCK_DGRAM, 0); },
                          "class RawTCPserver: listen() failed because:Operation not supported"},
        ListenFailureCase{"NotASocket", [] { return open("/dev/null", O_RDONLY); },
                          "class RawTCPserver: listen() failed because:Socket operation on non-socket"},
        ListenFailureCase{"NoDescriptor", [] { return -1; },
                          "class RawTCPserver: listen() failed because:Bad file descriptor"}),
    [](const testing::TestParamInfo<ListenFailureCase>& info) { return std::string(info.param.name); });

// --- accept ------------------------------------------------------------------------------------

TEST(RawTCPport, AcceptAnnouncesThePeerAndGivesALivePort) {
  ListeningPort listening;
  // The peer connects before accept runs, so accept finds a waiting connection and does not block.
  int peer = testsupport::connectTo(listening.number);
  ASSERT_GE(peer, 0);
  CaptureOutput capture;
  RawTCPport* accepted = listening.port.accept();
  capture.stop();
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(capture.out(), "Accepted connection from " + reverseName("127.0.0.1") + "\n");
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(accepted->isAlive(), 1);
  // The accepted connection gets a descriptor of its own, separate from the listening socket.
  EXPECT_NE(accepted->getDescriptor(), listening.port.getDescriptor());
  EXPECT_NE(intOption(*accepted, SOL_SOCKET, SO_REUSEADDR), 0);
  // The peer's socket address travels; its name is looked up again when asked for.
  EXPECT_EQ(accepted->getAddress().getFlags(), IPaddress::AddressValid);
  char name[128];
  // getHostName fills the caller's buffer, returns it, and looks the peer's name up from the
  // stored address.
  EXPECT_EQ(std::string(accepted->getHostName(name, sizeof name)), reverseName("127.0.0.1"));
  // The stored port is the peer's local port, read from the peer's own socket.
  EXPECT_EQ(accepted->getAddress().getPort(), boundPort(peer));

  EXPECT_EQ(accepted->write("pong", 4), 4);
  EXPECT_EQ(testsupport::readExactly(peer, 4), (std::vector<unsigned char>{'p', 'o', 'n', 'g'}));
  ASSERT_TRUE(testsupport::writeAll(peer, "ping", 4));
  char buf[4];
  EXPECT_EQ(accepted->read(buf, 4), 4);
  close(peer);
  delete accepted;
}

TEST(RawTCPport, PeerWithoutReverseNameIsAnnouncedWithEmptyName) {
  // The test relies on the address having no name, so it is skipped on machines that name
  // 127.0.0.2.
  if (!reverseName("127.0.0.2").empty()) GTEST_SKIP() << "this machine names 127.0.0.2";
  ListeningPort listening;
  int peer = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(listening.number));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

  CaptureOutput capture;
  RawTCPport* accepted = listening.port.accept();
  capture.stop();
  ASSERT_NE(accepted, nullptr);
  // With no name found, the announcement ends with the space after "from".
  EXPECT_EQ(capture.out(), "Accepted connection from \n");
  close(peer);
  delete accepted;
}

TEST(RawTCPport, AcceptOnPortThatDoesNotListenFails) {
  RawTCPport port(0, 5);
  CaptureOutput capture;
  // accept on a socket that never listened fails with EINVAL and returns null.
  EXPECT_EQ(port.accept(), nullptr);
  capture.stop();
  EXPECT_EQ(capture.err(), "class RawTCPserver: accept() failed because:Invalid argument\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(port.lastError, EINVAL);
}

TEST(RawTCPport, ListeningPortStillAcceptsAfterAFailedAccept) {
  ListeningPort listening;
  // In non-blocking mode accept returns at once with EAGAIN when nobody waits, instead of waiting.
  ASSERT_EQ(listening.port.setNonBlocking(), 0);
  CaptureOutput capture;
  EXPECT_EQ(listening.port.accept(), nullptr);  // nobody waiting
  capture.stop();
  EXPECT_EQ(capture.err(), "class RawTCPserver: accept() failed because:Resource temporarily unavailable\n");

  int first = testsupport::connectTo(listening.number);
  int second = testsupport::connectTo(listening.number);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  RawTCPport* a = nullptr;
  RawTCPport* b = nullptr;
  // The non-blocking accept may fail until the connection reaches the queue, so waitUntil retries
  // for up to 5 seconds. acceptQuietly hides the failure lines printed in the meantime.
  ASSERT_TRUE(testsupport::waitUntil([&] { return (a = listening.acceptQuietly()) != nullptr; }, std::chrono::seconds(5)));
  ASSERT_TRUE(testsupport::waitUntil([&] { return (b = listening.acceptQuietly()) != nullptr; }, std::chrono::seconds(5)));
  EXPECT_NE(a->getDescriptor(), b->getDescriptor());
  EXPECT_EQ(listening.port.isAlive(), 1);
  int aFd = a->getDescriptor();
  delete a;
  // Deleting an accepted port closes its descriptor.
  EXPECT_FALSE(isOpen(aFd));
  EXPECT_EQ(b->write("still", 5), 5);
  close(first);
  close(second);
  delete b;
}

// Standard input closed while a peer waits, so the accepted connection gets descriptor 0.
class AcceptOnDescriptorZero : public testing::Test {
protected:
  void closeStdin() {
    // stdin is saved with dup so TearDown can restore it. Closing 0 frees the lowest descriptor,
    // which the next allocation, here accept, takes.
    savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
  }
  void TearDown() override {
    // savedStdin is -1 when closeStdin never ran or its dup failed, so there is nothing to
    // restore.
    if (savedStdin < 0) return;
    dup2(savedStdin, 0);
    close(savedStdin);
  }
  int savedStdin = -1;
};

TEST_F(AcceptOnDescriptorZero, GivesAWorkingPort) {
  ListeningPort listening;
  int peer = testsupport::connectTo(listening.number);
  ASSERT_GE(peer, 0);
  CaptureOutput capture;  // opened first: it takes descriptors of its own
  closeStdin();
  RawTCPport* accepted = listening.port.accept();
  capture.stop();
  ASSERT_NE(accepted, nullptr);
  // Descriptor 0 counts as a valid, alive port.
  EXPECT_EQ(accepted->getDescriptor(), 0);
  EXPECT_TRUE(accepted->isValid());
  EXPECT_EQ(accepted->isAlive(), 1);
  EXPECT_EQ(accepted->write("zero", 4), 4);
  EXPECT_EQ(testsupport::readExactly(peer, 4).size(), 4u);
  delete accepted;
  // Deleting the port closes descriptor 0, and TearDown then puts stdin back with dup2.
  EXPECT_FALSE(isOpen(0));
  close(peer);
}

// --- transfers ---------------------------------------------------------------------------------

// A client port connected to a plain socket that plays the peer.
class ConnectedPort : public testing::Test {
protected:
  void SetUp() override {
    // The port connects first, and then the listener accepts the peer end, which the tests use as
    // a plain socket.
    port = quietClient("127.0.0.1", listener.port());
    ASSERT_EQ(port->connect(), 1);
    peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    delete port;
    // peer is -1 when a test has already closed it, so it is not closed twice.
    if (peer >= 0) close(peer);
  }
  testsupport::Listener listener;
  RawTCPport* port = nullptr;
  int peer = -1;
};

TEST_F(ConnectedPort, ReadAfterOrderlyCloseReturnsZero) {
  ASSERT_TRUE(testsupport::writeAll(peer, "last", 4));
  // std::exchange closes the peer and sets the field to -1 in one step.
  close(std::exchange(peer, -1));
  char buf[16];
  EXPECT_EQ(port->read(buf, sizeof buf), 4);
  // At end of stream read returns 0. This is not counted as an error and leaves alive at 1.
  EXPECT_EQ(port->read(buf, sizeof buf), 0);
  EXPECT_EQ(port->errorCount, 0);
  EXPECT_EQ(port->isAlive(), 1);
}

TEST_F(ConnectedPort, ReadReturnsWhatOneCallGives) {
  ASSERT_TRUE(testsupport::writeAll(peer, "abc", 3));
  char buf[100];
  // read returns what a single receive gives, here 3 bytes, not the 100-byte buffer size.
  EXPECT_EQ(port->read(buf, sizeof buf), 3);
}

TEST_F(ConnectedPort, TextWriteSendsExactlyItsCharacters) {
  EXPECT_EQ(port->write("seven!!"), 7);
  EXPECT_EQ(port->write(""), 0);
  // Shutting down the port's write side ends the stream, so the peer's read stops after the 7
  // bytes sent.
  shutdown(port->getDescriptor(), SHUT_WR);
  std::vector<unsigned char> got = testsupport::readExactly(peer, 100);
  EXPECT_EQ(std::string(got.begin(), got.end()), "seven!!");
}

TEST_F(ConnectedPort, OutOfBandByteArrivesAsUrgentData) {
  EXPECT_EQ(port->writeOOB("!", 1), 1);
  // POLLPRI signals urgent data; the test waits up to 5000 ms for it.
  pollfd p{peer, POLLPRI, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char c = 0;
  EXPECT_EQ(recv(peer, &c, 1, MSG_OOB), 1);
  EXPECT_EQ(c, '!');
}

TEST_F(ConnectedPort, DontRouteWriteArrivesOnLoopback) {
  // MSG_DONTROUTE still delivers here because the loopback destination is directly reachable.
  EXPECT_EQ(port->writeDontRoute("local", 5), 5);
  std::vector<unsigned char> got = testsupport::readExactly(peer, 5);
  EXPECT_EQ(std::string(got.begin(), got.end()), "local");
}

TEST_F(ConnectedPort, ReadAfterPeerResetFailsAndIsRecorded) {
  // SO_LINGER with l_onoff 1 and l_linger 0 makes close send a reset instead of an orderly end.
  linger abortive{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close(std::exchange(peer, -1));  // the peer answers with a reset
  char buf[4];
  // The reset makes read fail with ECONNRESET. The failure is counted, but alive stays 1.
  EXPECT_EQ(port->read(buf, sizeof buf), -1);
  EXPECT_EQ(port->lastError, ECONNRESET);
  EXPECT_EQ(port->errorCount, 1);
  EXPECT_EQ(port->isAlive(), 1);
}

TEST(RawTCPport, TransfersOfAListeningPortFailWithoutChangingAlive) {
  ListeningPort listening;
  char buf[4];
  // A listening socket has no connection, so read fails with ENOTCONN; the failure is recorded and
  // alive is untouched.
  EXPECT_EQ(listening.port.read(buf, sizeof buf), -1);
  EXPECT_EQ(listening.port.lastError, ENOTCONN);
  EXPECT_EQ(listening.port.errorCount, 1);
  EXPECT_EQ(listening.port.isAlive(), 1);
}

TEST(RawTCPport, TransfersUseSendNotTheWriteSystemCall) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RawTCPport port(0, 5);
  // The write end of a pipe is installed as the port's descriptor.
  port.setDescriptor(fds[1]);  // a pipe: send() refuses it, write() would not
  EXPECT_EQ(port.write("text"), -1);
  EXPECT_EQ(port.lastError, ENOTSOCK);
  // A duplicate is a plain port and moves bytes with write().
  RawPort* copy = port.duplicate();
  EXPECT_EQ(copy->write("text"), 4);
  delete copy;
  char buf[8];
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 4);
  close(fds[0]);
}

// --- options -----------------------------------------------------------------------------------

TEST(RawTCPport, OptionsPassStraightThrough) {
  RawTCPport port(0, 5);
  int on = 1;
  EXPECT_EQ(port.setOption(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on), 0);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_KEEPALIVE), 1);
  // setReuseAddress(0) turns off the SO_REUSEADDR that the constructor turned on.
  EXPECT_EQ(port.setReuseAddress(0), 0);
  EXPECT_EQ(intOption(port, SOL_SOCKET, SO_REUSEADDR), 0);
  int value = 0;
  int length = 4;
  EXPECT_EQ(port.getOption(SOL_SOCKET, SO_TYPE, &value, &length), 0);
  EXPECT_EQ(value, SOCK_STREAM);
  // getOption writes back the option's length as well as its value.
  EXPECT_EQ(length, 4);
}

TEST(RawTCPport, OptionFailuresAreNeitherRecordedNorPrinted) {
  RawTCPport port(0, 5);
  // With descriptor -1, every option call fails with EBADF.
  port.setDescriptor(-1);
  CaptureOutput capture;
  int on = 1;
  int length = 4;
  EXPECT_EQ(port.setOption(SOL_SOCKET, SO_KEEPALIVE, &on, 4), -1);
  EXPECT_EQ(port.getOption(SOL_SOCKET, SO_KEEPALIVE, &on, &length), -1);
  EXPECT_EQ(port.setReuseAddress(1), -1);
  EXPECT_EQ(port.unsupported(3), -1);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  // None of these failures is printed or counted.
  EXPECT_EQ(port.errorCount, 0);
}

TEST(RawTCPport, ClientHostNameIsTheGivenOne) {
  RawTCPport* port = quietClient("127.0.0.1", 9);
  char buf[64];
  // A client's host name is the string given to its constructor, returned unchanged.
  EXPECT_STREQ(port->getHostName(buf, sizeof buf), "127.0.0.1");
  delete port;
}
