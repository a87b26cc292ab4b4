// RawTCPclient, RawTCPserver, FastTCPclient and FastTCPserver: what each constructor starts,
// prints and leaves behind, on real loopback sockets. A thin wrapper around socket() can make
// socket creation fail, as when the process has run out of descriptors.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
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

bool socketsFail = false;  // while set, socket() fails with EMFILE

using SocketFn = int (*)(int, int, int);

}  // namespace

// Defining socket() with C linkage in the test program puts it ahead of libc's in symbol lookup,
// so the port classes' calls to socket() land here too. The __THROW matches the C library's own
// declaration of socket().
extern "C" int socket(int domain, int type, int protocol) __THROW {
  // The static local is set on the first call only. RTLD_NEXT asks for the next definition of
  // "socket" after this object in the lookup order, which is the C library's.
  static auto real = reinterpret_cast<SocketFn>(dlsym(RTLD_NEXT, "socket"));
  // The failure is returned before the real function runs, so no descriptor is created. EMFILE is
  // the error the system gives when a process has no descriptors left.
  if (socketsFail) {
    errno = EMFILE;
    return -1;
  }
  return real(domain, type, protocol);
}

namespace {

// The option is read through the port's own getOption. The length of 4 is the size of an int.
// Because value starts at -1, a read that writes nothing shows up as -1 and not as a plausible
// size.
int bufferSize(RawTCPport& port, int name) {
  int value = -1;
  int length = 4;
  port.getOption(SOL_SOCKET, name, &value, &length);
  return value;
}

// This is the line the client constructors print with the descriptor they got. Tests build it from
// the finished port so that it matches whatever number the kernel handed out.
std::string sockLine(RawTCPport& port) {
  return "SOCK: " + std::to_string(port.getDescriptor());
}

std::string addressLine(int port) {
  return "Set address at 127.0.0.1:" + std::to_string(port);
}

// On Linux the kernel doubles a requested SO_SNDBUF or SO_RCVBUF, so reading the size back gives
// twice the request and the window setter reports both buffers. For 65536 the tail is " size
// real=131072 desired=65536".
Lines windowWarnings(int size) {
  std::string tail = " size real=" + std::to_string(2 * size) + " desired=" + std::to_string(size);
  return {"setTCPwindowSize: Failed to set proper sendbuf" + tail, "setTCPwindowSize: Failed to set proper recvbuf" + tail};
}

// No connection is waiting on the listener.
bool nothingPending(testsupport::Listener& listener) {
  // A negative result means nothing was accepted. An accepted descriptor is closed at once so the
  // check leaks nothing.
  int fd = listener.acceptOne(50);
  if (fd >= 0) close(fd);
  return fd < 0;
}

// This is the window size given to the constructors that take one. The kernel stores 131072 for
// it.
constexpr int Window = 65536;

}  // namespace

// --- RawTCPclient ------------------------------------------------------------------------------

TEST(RawTCPclient, ConnectsWhileConstructed) {
  // The listener exists before the client so that the constructor's connect has a peer. The kernel
  // completes the handshake and queues the connection until acceptOne takes it.
  testsupport::Listener listener;
  CaptureOutput capture;
  // With no window size, the constructor prints the address, the socket and its own line, then
  // connects.
  RawTCPclient client("127.0.0.1", listener.port());
  capture.stop();
  int p = listener.port();
  EXPECT_EQ(lines(capture.out()),
            (Lines{addressLine(p), sockLine(client), "RawTCPclient(127.0.0.1," + std::to_string(p) + ")"}));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(client.isAlive(), 1);
  EXPECT_EQ(client.errorCount, 0);
  int peer = listener.acceptOne();
  ASSERT_GE(peer, 0);
  // The two bytes arriving at the accepted peer show that the client's descriptor is the connected
  // one.
  EXPECT_EQ(client.write("up", 2), 2);
  EXPECT_EQ(testsupport::readExactly(peer, 2).size(), 2u);
  close(peer);
}

TEST(RawTCPclient, RefusedConnectionLeavesAnOpenPortThatIsNotAlive) {
  // No one listens on this port, so connect on loopback fails at once with ECONNREFUSED.
  int p = testsupport::closedPort();
  CaptureOutput capture;
  RawTCPclient client("127.0.0.1", p);
  capture.stop();
  EXPECT_EQ(lines(capture.out()),
            (Lines{addressLine(p), sockLine(client), "RawTCPclient(127.0.0.1," + std::to_string(p) + ")"}));
  EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPport: connection failed because:Connection refused",
                                         "connect:: failed",
                                         "RawTCPclient::start() : socket connect failed: Connection refused"}));
  // A failed connect leaves the socket open and valid but not alive. The port keeps its
  // descriptor, and the reason stays in lastError.
  EXPECT_EQ(client.isAlive(), 0);
  EXPECT_TRUE(client.isValid());
  EXPECT_TRUE(isOpen(client.getDescriptor()));
  EXPECT_EQ(client.lastError, ECONNREFUSED);
  // Three lines go to stderr, but only two of them count in errorCount.
  EXPECT_EQ(client.errorCount, 2);
}

TEST(RawTCPclient, UnresolvableHostIsNotAlive) {
  CaptureOutput capture;
  // The .invalid domain is reserved and never resolves. The failed lookup surfaces from connect as
  // EINVAL and takes the same three-line path as a refusal.
  RawTCPclient client("nosuchhost.invalid", 80);
  capture.stop();
  EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPport: connection failed because:Invalid argument",
                                         "connect:: failed",
                                         "RawTCPclient::start() : socket connect failed: Invalid argument"}));
  EXPECT_EQ(client.isAlive(), 0);
  EXPECT_EQ(client.lastError, EINVAL);
}

TEST(RawTCPclient, WindowSizeConstructorNeitherPrintsItsLineNorConnects) {
  testsupport::Listener listener;
  CaptureOutput capture;
  // The third argument selects the constructor that sets the address and creates the socket but
  // neither starts nor prints the client line.
  RawTCPclient client("127.0.0.1", listener.port(), Window);
  capture.stop();
  EXPECT_EQ(lines(capture.out()), (Lines{addressLine(listener.port()), sockLine(client)}));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(client.isAlive(), 0);
  EXPECT_TRUE(nothingPending(listener));

  CaptureOutput later;
  // A later start() connects without printing anything.
  client.start();
  later.stop();
  EXPECT_EQ(later.out() + later.err(), "");
  EXPECT_EQ(client.isAlive(), 1);
}

TEST(RawTCPclient, PortWithoutSocketFailsToStartWithBadDescriptor) {
  CaptureOutput quiet;
  // A window size of 0 still picks the constructor that does not start, so port 9 is never
  // contacted.
  RawTCPclient client("127.0.0.1", 9, 0);
  quiet.stop();
  client.setDescriptor(-1);  // as after a failed socket()
  CaptureOutput capture;
  client.start();
  capture.stop();
  EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPport: connection failed because:Bad file descriptor",
                                         "connect:: failed",
                                         "RawTCPclient::start() : socket connect failed: Bad file descriptor"}));
  EXPECT_EQ(client.isAlive(), 0);
  EXPECT_EQ(client.errorCount, 2);
}

// connect() returns 1 on success, the same value isAlive then reports.
TEST(RawTCPclient, ConnectPassesStraightThrough) {
  testsupport::Listener listener;
  CaptureOutput quiet;
  RawTCPclient client("127.0.0.1", listener.port(), 0);
  quiet.stop();
  EXPECT_EQ(client.connect(), 1);
  EXPECT_EQ(client.isAlive(), 1);
}

// --- RawTCPserver ------------------------------------------------------------------------------

TEST(RawTCPserver, ListensSilentlyWhileConstructed) {
  CaptureOutput capture;
  // Port 0 lets the kernel pick a free port, which boundPort reads back from the descriptor. The 5
  // is the listen queue size.
  RawTCPserver server(0, 5);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  EXPECT_EQ(server.isAlive(), 1);
  EXPECT_EQ(server.getQueueSize(), 5);
  int peer = testsupport::connectTo(boundPort(server.getDescriptor()));
  ASSERT_GE(peer, 0);
  CaptureOutput announce;
  // accept hands back a new port that the caller owns and must delete. It prints one line about
  // the connection.
  RawTCPport* accepted = server.accept();
  announce.stop();
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(lines(announce.out()).size(), 1u);
  EXPECT_EQ(accepted->isAlive(), 1);
  delete accepted;
  close(peer);
}

TEST(RawTCPserver, BusyPortFailsToBindAndDoesNotListen) {
  // The busy listener holds the port, so the server's bind fails with EADDRINUSE.
  testsupport::Listener busy;
  // The same checks apply whether the constructor or a later start() did the binding. In both
  // cases the descriptor stays open after the failure.
  auto expectBindFailure = [](RawTCPserver& server, CaptureOutput& capture) {
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPserver: bind() failed because:Address already in use",
                                           "RawTCPserver: Bind failed: Address already in use"}));
    EXPECT_EQ(server.isAlive(), 0);
    EXPECT_EQ(server.errorCount, 2);
    EXPECT_EQ(server.lastError, EADDRINUSE);
    EXPECT_TRUE(isOpen(server.getDescriptor()));
  };
  {
    SCOPED_TRACE("started by the constructor");
    CaptureOutput capture;
    RawTCPserver server(busy.port(), 5);
    capture.stop();
    expectBindFailure(server, capture);
  }
  {
    SCOPED_TRACE("started by hand");
    // A window size of 0 keeps the constructor from starting, so start() below is the first bind.
    RawTCPserver server(busy.port(), 5, 0);
    CaptureOutput capture;
    EXPECT_FALSE(server.start());
    capture.stop();
    expectBindFailure(server, capture);
  }
}

TEST(RawTCPserver, ListenFailureGivesOneLine) {
  RawTCPserver server(0, 5, 0);
  // A datagram socket binds but cannot listen.
  server.setDescriptor(socket(AF_INET, SOCK_DGRAM, 0));
  CaptureOutput capture;
  EXPECT_FALSE(server.start());
  capture.stop();
  // The datagram socket binds on port 0, so only listen() fails. That gives one line and one
  // counted error.
  EXPECT_EQ(capture.err(), "class RawTCPserver: listen() failed because:Operation not supported\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(server.isAlive(), 0);
  EXPECT_EQ(server.errorCount, 1);
}

TEST(RawTCPserver, PortWithoutSocketFailsToBindWithBadDescriptor) {
  RawTCPserver server(0, 5, 0);
  // This stands in for the state a failed socket() leaves, so bind is the first call to see the
  // bad descriptor.
  server.setDescriptor(-1);
  CaptureOutput capture;
  EXPECT_FALSE(server.start());
  capture.stop();
  EXPECT_EQ(lines(capture.err()), (Lines{"class RawTCPserver: bind() failed because:Bad file descriptor",
                                         "RawTCPserver: Bind failed: Bad file descriptor"}));
  EXPECT_EQ(server.errorCount, 2);
}

TEST(RawTCPserver, WindowSizeConstructorDoesNotStart) {
  CaptureOutput capture;
  RawTCPserver server(0, 3, Window);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  EXPECT_EQ(server.isAlive(), 0);
  // A port of 0 from the descriptor means no bind has happened yet.
  EXPECT_EQ(boundPort(server.getDescriptor()), 0);  // not even bound
  EXPECT_EQ(server.getQueueSize(), 3);
  // start() binds and then listens, and returns true when both succeed.
  EXPECT_TRUE(server.start());
  EXPECT_EQ(server.isAlive(), 1);
}

TEST(RawTCPserver, BindListenAndAcceptPassStraightThrough) {
  RawTCPserver server(0, 5, 0);
  // bind() and listen() return 0 on success. Only a successful listen makes the server alive.
  EXPECT_EQ(server.bind(), 0);
  EXPECT_EQ(server.isAlive(), 0);
  EXPECT_EQ(server.listen(), 0);
  EXPECT_EQ(server.isAlive(), 1);
  int peer = testsupport::connectTo(boundPort(server.getDescriptor()));
  CaptureOutput quiet;
  RawTCPport* accepted = server.accept();
  quiet.stop();
  ASSERT_NE(accepted, nullptr);
  delete accepted;
  close(peer);
}

// --- no socket ---------------------------------------------------------------------------------

// A constructor whose socket() fails goes on: the client shows "SOCK: -1", and the start fails
// with the system's error for a bad descriptor.
struct NoSocketCase {
  // This is the printed name of the case. PrintTo and the test-name generator both use it.
  const char* name;
  // This builds the port while socket() is made to fail. It gets the listener's port so a client
  // has somewhere it would connect.
  std::function<RawTCPport*(int listenerPort)> make;
  // This gives the expected stdout lines for the listener's port. The server case prints nothing.
  std::function<Lines(int listenerPort)> out;
  // These are the expected stderr lines, which end with the start failure on the bad descriptor.
  Lines err;
};

// GoogleTest uses this overload to show the parameter in failure messages instead of dumping its
// bytes.
void PrintTo(const NoSocketCase& c, std::ostream* os) { *os << c.name; }

class SocketCreationFailsTest : public testing::TestWithParam<NoSocketCase> {
protected:
  // Clearing the flag here also covers a test that stops between setting and clearing it, so later
  // tests get real sockets.
  void TearDown() override { socketsFail = false; }
};

TEST_P(SocketCreationFailsTest, StartFailsWithBadDescriptor) {
  testsupport::Listener listener;  // a peer that would answer
  int p = listener.port();
  CaptureOutput capture;
  // The flag is set only around the constructor, after the listener has its socket.
  socketsFail = true;
  std::unique_ptr<RawTCPport> port(GetParam().make(p));
  socketsFail = false;
  capture.stop();
  EXPECT_EQ(lines(capture.out()), GetParam().out(p));
  EXPECT_EQ(lines(capture.err()), GetParam().err);
  // After the failed socket() the descriptor is -1, so the port is not valid. Its start then fails
  // with EBADF, counted twice.
  EXPECT_FALSE(port->isValid());
  EXPECT_EQ(port->isAlive(), 0);
  EXPECT_EQ(port->lastError, EBADF);
  EXPECT_EQ(port->errorCount, 2);
  // This confirms that no connection reached the peer by some other socket.
  EXPECT_TRUE(nothingPending(listener));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SocketCreationFailsTest,
    testing::Values(
        NoSocketCase{"RawTCPclient", [](int p) -> RawTCPport* { return new RawTCPclient("127.0.0.1", p); },
                     [](int p) {
                       // The client still prints its address and its line, with -1 as the socket.
                       return Lines{addressLine(p), "SOCK: -1", "RawTCPclient(127.0.0.1," + std::to_string(p) + ")"};
                     },
                     {"class RawTCPport: connection failed because:Bad file descriptor", "connect:: failed",
                      "RawTCPclient::start() : socket connect failed: Bad file descriptor"}},
        NoSocketCase{"RawTCPserver", [](int) -> RawTCPport* { return new RawTCPserver(0, 5); },
                     [](int) { return Lines{}; },
                     {"class RawTCPserver: bind() failed because:Bad file descriptor",
                      "RawTCPserver: Bind failed: Bad file descriptor"}}),
    [](const testing::TestParamInfo<NoSocketCase>& info) { return std::string(info.param.name); });

// --- FastTCPclient, FastTCPserver ----------------------------------------------------------------

TEST(FastTCPclient, WindowSizeIsSetBeforeConnectingWithoutTheClientLine) {
  testsupport::Listener listener;
  CaptureOutput capture;
  FastTCPclient client("127.0.0.1", listener.port(), Window);
  capture.stop();
  EXPECT_EQ(lines(capture.out()), (Lines{addressLine(listener.port()), sockLine(client)}));
  EXPECT_EQ(lines(capture.err()), windowWarnings(Window));
  EXPECT_EQ(client.isAlive(), 1);
  EXPECT_EQ(bufferSize(client, SO_SNDBUF), 2 * Window);
  EXPECT_EQ(bufferSize(client, SO_RCVBUF), 2 * Window);
  linger value{};
  int length = sizeof value;
  client.getOption(SOL_SOCKET, SO_LINGER, &value, &length);
  EXPECT_EQ(value.l_onoff, 0);
}

TEST(FastTCPclient, RefusedConnectionReportsAfterTheWarnings) {
  int p = testsupport::closedPort();
  CaptureOutput capture;
  FastTCPclient client("127.0.0.1", p, Window);
  capture.stop();
  Lines expected = windowWarnings(Window);
  expected.insert(expected.end(), {"class RawTCPport: connection failed because:Connection refused", "connect:: failed",
                                   "RawTCPclient::start() : socket connect failed: Connection refused"});
  EXPECT_EQ(lines(capture.err()), expected);
  EXPECT_EQ(client.isAlive(), 0);
  EXPECT_EQ(client.errorCount, 2);
}

TEST(FastTCPclient, WithoutWindowSizeItIsAPlainClient) {
  testsupport::Listener listener;
  CaptureOutput capture;
  FastTCPclient client("127.0.0.1", listener.port());
  capture.stop();
  int p = listener.port();
  EXPECT_EQ(lines(capture.out()),
            (Lines{addressLine(p), sockLine(client), "RawTCPclient(127.0.0.1," + std::to_string(p) + ")"}));
  EXPECT_EQ(capture.err(), "");  // no buffer sizes were set, so no warnings
  EXPECT_EQ(client.isAlive(), 1);
}

TEST(FastTCPserver, WindowSizeThenListenWithTheLastArgumentAsQueueSize) {
  CaptureOutput capture;
  FastTCPserver server(0, Window, 3);
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(lines(capture.err()), windowWarnings(Window));
  EXPECT_EQ(server.isAlive(), 1);
  EXPECT_EQ(server.getQueueSize(), 3);
  EXPECT_EQ(bufferSize(server, SO_SNDBUF), 2 * Window);
  EXPECT_EQ(bufferSize(server, SO_RCVBUF), 2 * Window);
}

TEST(FastTCPserver, PortAloneListensWithQueueFiveAndNoBufferSizes) {
  CaptureOutput capture;
  FastTCPserver server(0);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  EXPECT_EQ(server.isAlive(), 1);
  EXPECT_EQ(server.getQueueSize(), 5);
  int peer = testsupport::connectTo(boundPort(server.getDescriptor()));
  EXPECT_GE(peer, 0);
  close(peer);
}

TEST(FastTCPserver, BusyPortReportsAfterTheWarnings) {
  testsupport::Listener busy;
  CaptureOutput capture;
  FastTCPserver server(busy.port(), Window, 5);
  capture.stop();
  Lines expected = windowWarnings(Window);
  expected.insert(expected.end(), {"class RawTCPserver: bind() failed because:Address already in use",
                                   "RawTCPserver: Bind failed: Address already in use"});
  EXPECT_EQ(lines(capture.err()), expected);
  EXPECT_EQ(server.isAlive(), 0);
}

// --- destruction through the base --------------------------------------------------------------

struct DestroyCase {
  // This is the name used for the generated test.
  const char* name;
  // This builds the port behind a base pointer. Clients use the listener's port.
  std::function<RawPort*(int listenerPort)> make;
};

class DestroyThroughBaseTest : public testing::TestWithParam<DestroyCase> {};

TEST_P(DestroyThroughBaseTest, ClosesTheDescriptor) {
  testsupport::Listener listener;
  CaptureOutput quiet;
  // The port is built as the derived class and held only as RawPort*. Deleting it must still run
  // the derived cleanup that closes the descriptor.
  RawPort* port = GetParam().make(listener.port());
  quiet.stop();
  int fd = port->getDescriptor();
  ASSERT_TRUE(isOpen(fd));
  delete port;
  EXPECT_FALSE(isOpen(fd));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, DestroyThroughBaseTest,
    testing::Values(DestroyCase{"RawTCPclient", [](int p) -> RawPort* { return new RawTCPclient("127.0.0.1", p); }},
                    DestroyCase{"RawTCPserver", [](int) -> RawPort* { return new RawTCPserver(0, 5); }},
                    DestroyCase{"FastTCPclient", [](int p) -> RawPort* { return new FastTCPclient("127.0.0.1", p, Window); }},
                    DestroyCase{"FastTCPserver", [](int) -> RawPort* { return new FastTCPserver(0, Window, 5); }}),
    [](const testing::TestParamInfo<DestroyCase>& info) { return std::string(info.param.name); });
