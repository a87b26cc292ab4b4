// DataReceiver's constructors and destructor: connecting as a client, the fall-back that
// listens on the data port and accepts the simulation, a fall-back whose accept fails, and
// the lines each path prints (the ports' own lines included).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelPeers.h"
#include "DataReceiver.h"
#include "TestSupport.h"

using channeltest::Bytes;
using channeltest::unit;
using testsupport::CaptureOutput;

namespace {

// Size in bytes that the windowed constructor asks for on both the send and the receive buffer;
// windowWarnings compares what the kernel keeps against it.
const int WindowSize = 65536;

// Colon form of the address, as it appears in the "Set address at" line.
std::string at(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

// Comma form of the address, as it appears in the "RawTCPclient(...)" and "opening(...)" lines.
std::string hostAndPort(int port) {
  return "127.0.0.1," + std::to_string(port);
}

// What setTCPwindowSize reports on this system for WindowSize: the kernel may keep a size
// other than the one asked for (Linux doubles it).
std::vector<std::string> windowWarnings() {
  std::vector<std::string> lines;
  // A throwaway socket of the same kind, used only to learn what the kernel keeps for the asked
  // size; the receiver's own sockets are never touched here.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct {
    int option;
    const char* word;
  } buffers[] = {{SO_SNDBUF, "sendbuf"}, {SO_RCVBUF, "recvbuf"}};
  // The send buffer is checked before the receive buffer, so the lines come out in that order.
  for (const auto& b : buffers) {
    int size = WindowSize;
    setsockopt(fd, SOL_SOCKET, b.option, &size, sizeof size);
    int real = 0;
    socklen_t len = sizeof real;
    getsockopt(fd, SOL_SOCKET, b.option, &real, &len);
    // Only a mismatch yields a line, so on a system that keeps exactly 65536 the list is empty.
    // Where the kernel doubles the size, getsockopt gives 131072, and the line reads "... sendbuf
    // size real=131072 desired=65536".
    if (real != WindowSize)
      lines.push_back(std::string("setTCPwindowSize: Failed to set proper ") + b.word +
                      " size real=" + std::to_string(static_cast<unsigned>(real)) +
                      " desired=" + std::to_string(WindowSize));
  }
  close(fd);
  return lines;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Picks the constructor under test: Plain takes host and port, Window also takes WindowSize.
enum class Form { Plain, Window };

std::unique_ptr<DataReceiver> make(Form form, int port) {
  if (form == Form::Plain) return std::make_unique<DataReceiver>("127.0.0.1", port);
  return std::make_unique<DataReceiver>("127.0.0.1", port, WindowSize);
}

// The client's lines on standard output, up to its connect.
std::vector<std::string> clientOut(Form form, int port) {
  // The two constructors print different lines: only the windowed one prints its "opening" line
  // first, and only the plain one prints the RawTCPclient line after the socket.
  if (form == Form::Plain)
    return {"Set address at " + at(port), "SOCK: {fd}", "RawTCPclient(" + hostAndPort(port) + ")"};
  return {"DataReceiver:: opening(" + hostAndPort(port) + ") window=" + std::to_string(WindowSize),
          "Set address at " + at(port), "SOCK: {fd}"};
}

// Window warnings come first for the client socket. After the refused connect they come again,
// because the fall-back opens a second socket to listen on.
std::vector<std::string> refusedConnectErr(Form form) {
  std::vector<std::string> lines;
  if (form == Form::Window) append(lines, windowWarnings());
  append(lines, {"class RawTCPport: connection failed because:Connection refused", "connect:: failed",
                 "RawTCPclient::start() : socket connect failed: Connection refused"});
  if (form == Form::Window) append(lines, windowWarnings());  // the listening port's
  return lines;
}

// Calls the receiver until it hands over an array or the deadline passes.
std::unique_ptr<char[]> receiveOne(DataReceiver& receiver, char* name, int* count, int* type) {
  std::unique_ptr<char[]> array;
  // waitUntil runs the lambda until it returns true or 5 s pass. A failed call resets the pointer
  // to null, and a successful one hands the caller an array that unique_ptr<char[]> frees with
  // delete[].
  testsupport::waitUntil(
      [&] {
        array.reset(receiver.receiveNewData(name, count, type));
        return array != nullptr;
      },
      std::chrono::milliseconds(5000));
  return array;
}

void expectCarriesAUnit(DataReceiver& receiver, int peer) {
  // Two elements of type 0, which are one byte each, so the payload is just the bytes "ok".
  Bytes bytes = unit(2, 0, "v=1=0:2", Bytes{'o', 'k'});
  ASSERT_TRUE(testsupport::writeAll(peer, bytes.data(), bytes.size()));
  // 128 bytes is enough for the longest name the receiver hands over: 63 characters and the NUL.
  char name[128];
  int count = 0, type = 0;
  auto array = receiveOne(receiver, name, &count, &type);
  ASSERT_NE(array, nullptr);
  EXPECT_STREQ(name, "v=1=0:2");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(std::string(array.get(), 2), "ok");
}

// Each test runs once for each constructor.
class ReceiverConnect : public ::testing::TestWithParam<Form> {};

TEST_P(ReceiverConnect, ConnectsAsAClientWhenTheSimulationListens) {
  // The listener is set up before the receiver is made, so the client connect succeeds and no
  // fall-back happens.
  testsupport::Listener simulation;
  CaptureOutput capture;
  auto receiver = make(GetParam(), simulation.port());
  capture.stop();

  EXPECT_LINES(capture.out(), clientOut(GetParam(), simulation.port()));
  std::vector<std::string> err;
  // Only the windowed form prints the buffer warnings, once, for its single client socket.
  if (GetParam() == Form::Window) err = windowWarnings();
  EXPECT_LINES(capture.err(), err);
  EXPECT_TRUE(receiver->isAlive());

  // The kernel completes the connect into the listen backlog, so the constructor returns before
  // this accept runs.
  int peer = simulation.acceptOne();
  ASSERT_GE(peer, 0);
  expectCarriesAUnit(*receiver, peer);
  close(peer);
}

TEST_P(ReceiverConnect, FallsBackToListeningAndAcceptsTheSimulation) {
  // Nothing listens on this port, so the connect is refused and the constructor falls back to
  // listening on it.
  int port = testsupport::closedPort();
  CaptureOutput capture;
  std::unique_ptr<DataReceiver> receiver;
  // In the fall-back the constructor blocks in accept, so it runs on its own thread while this one
  // plays the simulation.
  std::thread starting([&] { receiver = make(GetParam(), port); });
  bool listened = channeltest::waitListening(port);
  int peer = testsupport::connectTo(port);  // also frees the constructor if it never listened
  // The join comes before any ASSERT. Returning early would destroy a joinable std::thread, which
  // calls std::terminate.
  starting.join();
  capture.stop();

  ASSERT_TRUE(listened) << "nothing listened on port " << port << " on all local addresses";
  ASSERT_GE(peer, 0);
  std::vector<std::string> out = clientOut(GetParam(), port);
  // After accepting, the fall-back names the peer, which here is the loopback address.
  out.push_back("Accepted connection from " + channeltest::loopbackName());
  EXPECT_LINES(capture.out(), out);
  // In the windowed form this list holds the warnings twice: once for the client socket and once
  // for the listening one.
  EXPECT_LINES(capture.err(), refusedConnectErr(GetParam()));
  EXPECT_TRUE(receiver->isAlive());
  expectCarriesAUnit(*receiver, peer);

  // Destruction closes both the connection and the listening port.
  CaptureOutput closing;
  // The destructor prints its line and must close both the accepted connection and the listening
  // socket.
  receiver.reset();
  EXPECT_EQ(closing.out(), "delete DataReceiver\n");
  EXPECT_FALSE(channeltest::listensOnAllAddresses(port));
  channeltest::expectPeerSeesClose(peer);
  close(peer);
}

TEST_P(ReceiverConnect, FallBackWhoseAcceptFailsLeavesNoConnection) {
  // Connecting to the blocked port is refused, and listening on it fails for want of the port.
  channeltest::PortBlocker blocker;
  int port = blocker.port();
  CaptureOutput capture;
  auto receiver = make(GetParam(), port);
  capture.stop();

  std::vector<std::string> out = clientOut(GetParam(), port);
  // Only the windowed form reports the dead connection on standard output.
  if (GetParam() == Form::Window) out.push_back("DataReceiver::Connection is NOT ALIVE!!!!");
  EXPECT_LINES(capture.out(), out);
  std::vector<std::string> err = refusedConnectErr(GetParam());
  // Listening fails at bind because the blocker holds the port, and the following accept on a
  // socket that never listened fails with EINVAL.
  append(err, {"class RawTCPserver: bind() failed because:Address already in use",
               "RawTCPserver: Bind failed: Address already in use",
               "class RawTCPserver: accept() failed because:Invalid argument"});
  EXPECT_LINES(capture.err(), err);
  EXPECT_FALSE(receiver->isAlive());

  // Sentinel values show that the failed calls write nothing to the outputs.
  char name[128] = "untouched";
  int count = -5, type = -5;
  CaptureOutput calls;
  EXPECT_EQ(receiver->receiveNewData(name, &count, &type), nullptr);
  // The second receiveNewData overload also returns null and prints nothing when there is no
  // connection.
  EXPECT_EQ(receiver->receiveNewData(name, count, type), nullptr);
  EXPECT_EQ(calls.out(), "");
  EXPECT_EQ(calls.err(), "");
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(count, -5);
  EXPECT_EQ(type, -5);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReceiverConnect, ::testing::Values(Form::Plain, Form::Window),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           // Suffixes for the test names of the two instantiations.
                           return info.param == Form::Plain ? "HostAndPort" : "WithWindowSize";
                         });

// A port that is already connected gives a constructor that prints nothing and starts in the Idle
// stage.
TEST(ReceiverFromPort, TakesAConnectedPortSilentlyAndReadsFromIt) {
  auto pair = testsupport::tcpPair();
  int reads = 0;
  bool deleted = false;
  CaptureOutput capture;
  auto receiver =
      std::make_unique<DataReceiver>(new channeltest::CountingPort(pair.second, &reads, &deleted));
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(receiver->isAlive());
  EXPECT_EQ(receiver->getStage(), DataReceiver::Idle);

  expectCarriesAUnit(*receiver, pair.first);
  // Shows that the data really came through the counting port.
  EXPECT_GT(reads, 0);

  CaptureOutput closing;
  receiver.reset();
  EXPECT_EQ(closing.out(), "delete DataReceiver\n");
  EXPECT_EQ(closing.err(), "");
  EXPECT_TRUE(deleted);
  close(pair.first);
}

TEST(ReceiverFromPort, WithoutAPortIsNotAliveAndNeverReceives) {
  CaptureOutput capture;
  // With a null port the receiver is not alive, prints nothing, and receiveNewData leaves the
  // outputs as they were.
  DataReceiver receiver(nullptr);
  EXPECT_FALSE(receiver.isAlive());
  char name[64] = "kept";
  int count = 1, type = 1;
  EXPECT_EQ(receiver.receiveNewData(name, &count, &type), nullptr);
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_STREQ(name, "kept");
}

}  // namespace
