// CommandSender against real peers on loopback: connecting, the records on the wire and their
// trace, a peer that has gone, and both outcomes of the server fall-back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelPeers.h"
#include "CommandSender.h"
#include "TestSupport.h"

using testsupport::CaptureOutput;

namespace {

std::vector<std::string> clientOut(int port) {
  std::string p = std::to_string(port);
  return {"CommandSender::Connect(127.0.0.1," + p + ")", "Set address at 127.0.0.1:" + p,
          "SOCK: {fd}", "RawTCPclient(127.0.0.1," + p + ")", "Tried connect"};
}

// Standard error of a connect to a port where nothing listens.
const std::vector<std::string> RefusedErr = {
    "class RawTCPport: connection failed because:Connection refused", "connect:: failed",
    "RawTCPclient::start() : socket connect failed: Connection refused"};

// a is taken by value, so the caller's vector is not changed.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool brokenPipeIgnored() {
  struct sigaction now {};
  // A null new action only reads the current disposition.
  sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

std::string wireImage(const std::string& target, const std::string& variable,
                      const std::string& value) {
  // 192 zeros with each text at the start of its 64-byte field; callers pass at most 63
  // characters, so each text keeps a zero after it.
  std::string image(192, '\0');
  image.replace(0, target.size(), target);
  image.replace(64, variable.size(), variable);
  image.replace(128, value.size(), value);
  return image;
}

std::string received(int fd, size_t n) {
  // A short read gives a shorter string, which then fails the comparison.
  auto bytes = testsupport::readExactly(fd, n);
  return std::string(bytes.begin(), bytes.end());
}

// A sender connected as a client to a listening peer, and that peer's end.
class ConnectedSender : public ::testing::Test {
protected:
  void SetUp() override {
    // From the default disposition, so that only the constructor can make broken pipes ignored.
    signal(SIGPIPE, SIG_DFL);
    CaptureOutput capture;
    // The third argument false leaves the server fall-back off; the tests that pass true show the
    // fall-back lines.
    sender = std::make_unique<CommandSender>("127.0.0.1", simulation.port(), false);
    // The capture is stopped before its out and err are read.
    capture.stop();
    connectOut = capture.out();
    connectErr = capture.err();
    // The client connected inside the constructor, so its connection is accepted here.
    peer = simulation.acceptOne();
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    // Tests that close the peer themselves set it to -1, so it is not closed twice.
    if (peer >= 0) close(peer);
  }

  testsupport::Listener simulation;
  std::unique_ptr<CommandSender> sender;
  std::string connectOut, connectErr;
  int peer = -1;
};

TEST_F(ConnectedSender, ConnectsAsAClientAndIgnoresBrokenPipes) {
  EXPECT_LINES(connectOut, clientOut(simulation.port()));
  EXPECT_EQ(connectErr, "");
  EXPECT_TRUE(sender->isAlive());
  EXPECT_TRUE(brokenPipeIgnored());
}

struct WireCase {
  const char* label;
  std::string target, variable, value;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.label; }

// Combines the connected fixture with a parameter, so each wire case gets a fresh sender and peer.
class RecordOnTheWire : public ConnectedSender, public ::testing::WithParamInterface<WireCase> {};

TEST_P(RecordOnTheWire, GoesOutAs192BytesAfterItsTraceLine) {
  const WireCase& c = GetParam();
  CommandRecord record(c.target.c_str(), c.variable.c_str(), c.value.c_str());
  CaptureOutput capture;
  // Send returns the number of bytes written, all 192 of the record.
  EXPECT_EQ(sender->Send(&record), 192);
  capture.stop();
  // The trace shows each text between brackets, exactly as given.
  EXPECT_EQ(capture.out(), "sending command[" + c.target + "][" + c.variable + "][" + c.value + "]\n");
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(received(peer, 192), wireImage(c.target, c.variable, c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordOnTheWire,
    ::testing::Values(WireCase{"OneCharacterTexts", "a", "b", "c"},
                      WireCase{"Texts63Characters", std::string(63, 'T'), std::string(63, 'V'),
                               std::string(63, '9')},
                      WireCase{"ViewerCommand", "Isosurface", "isovalue", "0.250000"}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return info.param.label; });

TEST_F(ConnectedSender, RecordsFollowOneAnotherWithNothingBetween) {
  CommandRecord first("m", "x", "1"), second("n", "y", "2");
  CaptureOutput capture;
  EXPECT_EQ(sender->Send(&first), 192);
  EXPECT_EQ(sender->Send(&second), 192);
  capture.stop();
  EXPECT_EQ(capture.out(), "sending command[m][x][1]\nsending command[n][y][2]\n");
  // Two records arrive as 384 contiguous bytes, with no length or separator between them.
  EXPECT_EQ(received(peer, 384), wireImage("m", "x", "1") + wireImage("n", "y", "2"));
}

TEST_F(ConnectedSender, PeerGoneMakesSendFailWhileTheProcessGoesOn) {
  close(peer);
  peer = -1;
  CommandRecord record("a", "b", "c");
  CaptureOutput capture;
  int result = 0;
  int sends = 0;
  // The first sends after the close can still succeed, because the kernel accepts the bytes before
  // the peer's reset comes back. The loop keeps sending until one gives -1 and counts the
  // attempts.
  testsupport::waitUntil(
      [&] {
        ++sends;
        result = sender->Send(&record);
        return result == -1;
      },
      std::chrono::milliseconds(5000));
  capture.stop();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(capture.err(), "");
  // Each attempt, failed or not, printed one trace line.
  EXPECT_LINES(capture.out(), std::vector<std::string>(static_cast<size_t>(sends),
                                                       "sending command[a][b][c]"));
  // The flag tells of the connect, not of the peer.
  EXPECT_TRUE(sender->isAlive());
}

// Run in a child process, so that a broken-pipe signal that is not ignored ends the child
// rather than the test, and shows as a failure here.
TEST(CommandSenderBrokenPipe, FromTheDefaultDispositionAVanishedPeerGivesMinusOne) {
  // Bits the child sets in its exit code, one per failed check, so that one run can report several
  // failures.
  enum : int { NotIgnored = 1, NotConnected = 2, NeverFailed = 4 };
  testsupport::Listener simulation;
  // Flushes stdio before fork so that buffered output is not written twice, once by each process.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's trace goes to /dev/null so it does not mix with the test's output.
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    signal(SIGPIPE, SIG_DFL);
    int code = 0;
    CommandSender sender("127.0.0.1", simulation.port(), false);
    if (!brokenPipeIgnored()) code |= NotIgnored;
    int peer = simulation.acceptOne();
    if (peer < 0 || !sender.isAlive()) _exit(code | NotConnected);
    close(peer);
    CommandRecord record("a", "b", "c");
    bool failed = testsupport::waitUntil([&] { return sender.Send(&record) == -1; },
                                         std::chrono::milliseconds(5000));
    if (!failed) code |= NeverFailed;
    fflush(nullptr);
    // _exit ends the child without running the test framework's or stdio's exit handlers a second
    // time.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  bool exited = WIFEXITED(status);
  // Not exiting normally means a signal ended the child, such as SIGPIPE left at its default.
  ASSERT_TRUE(exited) << "the sender's process was ended by signal " << WTERMSIG(status) << " ("
                      << strsignal(WTERMSIG(status)) << ")";
  int code = WEXITSTATUS(status);
  EXPECT_EQ(code & NotIgnored, 0) << "SIGPIPE is not ignored after the constructor";
  EXPECT_EQ(code & NotConnected, 0) << "the sender did not connect";
  EXPECT_EQ(code & NeverFailed, 0) << "no send to the vanished peer gave -1";
}

TEST(CommandSenderConnect, WithoutFallBackAFailedConnectStaysDown) {
  // The test expects nothing to listen on this port, so the connect is refused.
  int port = testsupport::closedPort();
  CaptureOutput capture;
  CommandSender sender("127.0.0.1", port, false);
  capture.stop();
  EXPECT_LINES(capture.out(), clientOut(port));
  EXPECT_LINES(capture.err(), RefusedErr);
  EXPECT_FALSE(sender.isAlive());
  // Without the fall-back, no server was opened on the port.
  EXPECT_FALSE(channeltest::listensOnAllAddresses(port));

  // A caller that does not ask isAlive first gets the failed write.
  CommandRecord record("a", "b", "c");
  CaptureOutput sending;
  // Send still tries, traces the record and returns -1.
  EXPECT_EQ(sender.Send(&record), -1);
  EXPECT_EQ(sending.out(), "sending command[a][b][c]\n");
  EXPECT_EQ(sending.err(), "");
}

TEST(CommandSenderConnect, FallBackListensAndAcceptsThePeer) {
  int port = testsupport::closedPort();
  CaptureOutput capture;
  std::unique_ptr<CommandSender> sender;
  // With the fall-back on, the constructor waits to accept a peer, so it runs on a thread while
  // this thread connects.
  std::thread starting([&] { sender = std::make_unique<CommandSender>("127.0.0.1", port, true); });
  // Waits for the listener to show before connecting, so the connect does not race the bind.
  bool listened = channeltest::waitListening(port);
  int peer = testsupport::connectTo(port);  // also frees the constructor if it never listened
  starting.join();
  capture.stop();

  ASSERT_TRUE(listened) << "nothing listened on port " << port << " on all local addresses";
  ASSERT_GE(peer, 0);
  // After the refused connect, the sender prints its switch to a server, the listening port's
  // descriptor, the accepted peer's name and the completed accept.
  EXPECT_LINES(capture.out(),
               joined(clientOut(port), {"kill connection and begin Server", "began server",
                                        "server port={fd} alive (yes)",
                                        "Accepted connection from " + channeltest::loopbackName(),
                                        "Accept completed"}));
  EXPECT_LINES(capture.err(), RefusedErr);
  EXPECT_TRUE(sender->isAlive());

  CommandRecord record("target", "variable", "1.5");
  CaptureOutput sending;
  EXPECT_EQ(sender->Send(&record), 192);
  sending.stop();
  EXPECT_EQ(received(peer, 192), wireImage("target", "variable", "1.5"));

  // Destruction closes the connection and the listening port, silently.
  CaptureOutput closing;
  // Deleting the sender stops the listener and closes the connection, as the two checks below
  // show.
  sender.reset();
  EXPECT_EQ(closing.out(), "");
  EXPECT_EQ(closing.err(), "");
  EXPECT_FALSE(channeltest::listensOnAllAddresses(port));
  channeltest::expectPeerSeesClose(peer);
  close(peer);
}

TEST(CommandSenderConnect, FallBackWhoseAcceptFailsLeavesNoPort) {
  // Connecting to the blocked port is refused, and listening on it fails for want of the port.
  channeltest::PortBlocker blocker;
  int port = blocker.port();
  CaptureOutput capture;
  // The blocker holds the port without listening. The connect is therefore refused, the
  // fall-back's bind fails with Address already in use, and the accept then fails with Invalid
  // argument.
  CommandSender sender("127.0.0.1", port, true);
  capture.stop();

  EXPECT_LINES(capture.out(),
               joined(clientOut(port), {"kill connection and begin Server", "began server",
                                        "server port={fd} alive (yes)", "Accept completed",
                                        "CommandSender::Connection is not alive!!!"}));
  EXPECT_LINES(capture.err(),
               joined(RefusedErr, {"class RawTCPserver: bind() failed because:Address already in use",
                                   "RawTCPserver: Bind failed: Address already in use",
                                   "class RawTCPserver: accept() failed because:Invalid argument"}));
  EXPECT_FALSE(sender.isAlive());

  CommandRecord record("a", "b", "c");
  CaptureOutput sending;
  // Unlike the sender built without the fall-back, this one returns 0 and prints its failure.
  EXPECT_EQ(sender.Send(&record), 0);
  EXPECT_EQ(sending.out(), "sending command[a][b][c]\nCommandSender::Send failed\n");
  EXPECT_EQ(sending.err(), "");
}

TEST(CommandSenderFromPort, WritesThroughTheGivenPortAndIgnoresBrokenPipes) {
  signal(SIGPIPE, SIG_DFL);
  // A connected pair of descriptors: the sender writes through the second and the test reads from
  // the first.
  auto pair = testsupport::tcpPair();
  bool deleted = false;
  CaptureOutput capture;
  // The sender takes the port given to it, and deleting the sender deletes the port, as the flag
  // shows.
  auto sender = std::make_unique<CommandSender>(
      new channeltest::CountingPort(pair.second, nullptr, &deleted));
  capture.stop();
  // Built from a port, the constructor prints nothing and still ignores SIGPIPE.
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(brokenPipeIgnored());
  EXPECT_TRUE(sender->isAlive());

  CommandRecord record("a", "b", "c");
  CaptureOutput sending;
  EXPECT_EQ(sender->Send(&record), 192);
  sending.stop();
  EXPECT_EQ(received(pair.first, 192), wireImage("a", "b", "c"));

  sender.reset();
  EXPECT_TRUE(deleted);
  close(pair.first);
}

TEST(CommandSenderFromPort, WithoutAPortSendPrintsItsFailureAndGivesZero) {
  signal(SIGPIPE, SIG_DFL);
  // A null port gives a sender that is not alive, yet its constructor still ignores SIGPIPE.
  CommandSender sender(nullptr);
  EXPECT_TRUE(brokenPipeIgnored());
  EXPECT_FALSE(sender.isAlive());

  CommandRecord record("Isosurface", "isovalue", "0.5");
  CaptureOutput capture;
  // Send traces the record, then its failure, and returns 0.
  EXPECT_EQ(sender.Send(&record), 0);
  EXPECT_EQ(capture.out(), "sending command[Isosurface][isovalue][0.5]\nCommandSender::Send failed\n");
  EXPECT_EQ(capture.err(), "");
}

}  // namespace
