// PortList and PortSelector: list order and cursor, readiness counts from poll(), the choice
// that nextReady() makes, and its time limit. Readiness comes from connected loopback pairs.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PortSelector.h"
#include "RawPort.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- PortList helpers ----------------------------------------------------------------------

// Ports named by letters; only their addresses matter to the list.
struct Named {
  // Four ports that are never given descriptors; the list tests compare only their addresses, so
  // default construction is enough.
  RawPort a, b, c, d;
  // Maps a letter to the address of the matching member; any other character, such as '0' in an
  // insert string, gives nullptr, so a test can put null items into the list.
  RawPort* byName(char n) {
    switch (n) {
      case 'a': return &a;
      case 'b': return &b;
      case 'c': return &c;
      case 'd': return &d;
      default: return nullptr;  // '0' stands for a null item
    }
  }
  // Reverse of byName, used to build walk strings; '?' marks an address that is none of the four,
  // so a stray pointer shows up in a failed comparison.
  char nameOf(RawPort* p) {
    if (p == &a) return 'a';
    if (p == &b) return 'b';
    if (p == &c) return 'c';
    if (p == &d) return 'd';
    return '?';
  }
  // The items that next() gives from where the cursor stands, up to the first null.
  std::string walk(PortList& list) {
    // Because the loop stops at the first null, a walk both reports the items and leaves the
    // cursor just past that null or at the end; NullItemEndsTheWalk calls it twice and relies on
    // this.
    std::string seen;
    while (RawPort* p = list.next()) seen += nameOf(p);
    return seen;
  }
  // Inserts in string order, so with head insertion "abc" walks as "cba"; each character is one
  // insert, so a repeated letter gives repeated nodes for the same port.
  void insertAll(PortList& list, const std::string& names) {
    for (char n : names) list.insert(byName(n));
  }
};

}  // namespace

// next() on an empty list gives null both before and after reset, so reset with no items leaves no
// cursor to follow.
TEST(PortList, EmptyListGivesNull) {
  PortList list;
  EXPECT_EQ(list.next(), nullptr);
  list.reset();
  EXPECT_EQ(list.next(), nullptr);
}

TEST(PortList, MostRecentlyInsertedComesFirst) {
  Named n;
  PortList list;
  n.insertAll(list, "abc");
  // Reset is needed before walking, because insert leaves the cursor at the end, as
  // CursorStartsAtTheEndUntilReset shows.
  list.reset();
  EXPECT_EQ(n.walk(list), "cba");
  EXPECT_EQ(list.next(), nullptr);  // stays at the end
  list.reset();
  EXPECT_EQ(n.walk(list), "cba");
}

// Inserting alone does not position the cursor: without reset, next() reports the end although two
// items are present.
TEST(PortList, CursorStartsAtTheEndUntilReset) {
  Named n;
  PortList list;
  n.insertAll(list, "ab");
  EXPECT_EQ(list.next(), nullptr);
}

TEST(PortList, NullItemEndsTheWalk) {
  Named n;
  PortList list;
  // '0' becomes a null item between a and b, so the list walks b, null, a.
  n.insertAll(list, "a0b");
  list.reset();
  // The first walk stops at the null node and yields only b.
  EXPECT_EQ(n.walk(list), "b");
  EXPECT_EQ(n.walk(list), "a");  // the cursor moved past the null node
}

TEST(PortList, RemovingTheItemAtTheCursorMovesTheCursorOn) {
  Named n;
  PortList list;
  n.insertAll(list, "abc");  // walk order c b a
  list.reset();
  EXPECT_EQ(list.next(), &n.c);
  // The cursor stands on b here, so remove must step the cursor on to a rather than leave it on
  // the unlinked node.
  list.remove(&n.b);  // the one next() would give next
  EXPECT_EQ(list.next(), &n.a);
  EXPECT_EQ(list.next(), nullptr);
}

TEST(PortList, RemovingTheItemJustReturnedLeavesTheCursor) {
  Named n;
  PortList list;
  n.insertAll(list, "abc");
  list.reset();
  EXPECT_EQ(list.next(), &n.c);
  // Removing c, already returned, must not disturb the cursor that now points at b.
  list.remove(&n.c);
  EXPECT_EQ(list.next(), &n.b);
  list.reset();
  EXPECT_EQ(n.walk(list), "ba");
}

// One removal scenario: the letters inserted in order, the letter removed (possibly absent from
// the list) and the walk expected afterwards from a reset.
struct RemoveCase {
  const char* name;
  std::string inserted;
  char removed;
  std::string walkAfter;
};

class PortListRemoveTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(PortListRemoveTest, UnlinksEveryNodeOfTheItem) {
  Named n;
  PortList list;
  n.insertAll(list, GetParam().inserted);
  // remove runs before reset, so it must work wherever the cursor stands, including the end
  // position that insert leaves.
  list.remove(n.byName(GetParam().removed));
  list.reset();
  EXPECT_EQ(n.walk(list), GetParam().walkAfter);
  // The links still hold both ways: a new head and another removal keep the order.
  list.insert(&n.d);
  list.remove(&n.d);
  list.reset();
  // This walk matches the first only if removing the new head d restored the previous head and its
  // links exactly.
  EXPECT_EQ(n.walk(list), GetParam().walkAfter);
}

// Duplicates shows remove takes every node of an item ("abab" minus a walks "bb"); Absent and
// FromEmpty show that a missing item leaves the list unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, PortListRemoveTest,
                         testing::Values(RemoveCase{"Head", "abc", 'c', "ba"},
                                         RemoveCase{"Middle", "abc", 'b', "ca"},
                                         RemoveCase{"Tail", "abc", 'a', "cb"},
                                         RemoveCase{"OnlyItem", "a", 'a', ""},
                                         RemoveCase{"Duplicates", "abab", 'a', "bb"},
                                         RemoveCase{"AllDuplicates", "aaa", 'a', ""},
                                         RemoveCase{"Absent", "ab", 'c', "ba"},
                                         RemoveCase{"FromEmpty", "", 'a', ""}),
                         [](const testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

// --- PortSelector: settings --------------------------------------------------------------------

TEST(PortSelector, StartsWithZeroTimeoutAndUsesIt) {
  // A fresh selector holds a zero limit and a zero descriptor count, with the limit switched on.
  PortSelector selector;
  EXPECT_EQ(selector.getTimeout().tv_sec, 0);
  EXPECT_EQ(selector.getTimeout().tv_usec, 0);
  EXPECT_EQ(selector.getMaxDescriptor(), 0);
  EXPECT_EQ(selector.getUseTimeout(), 1);
}

// apply is the setter under test; seconds, microseconds and useTimeout are what the selector must
// report after it runs from the start state of 1 s, 1 µs, limit off.
struct TimeoutSetterCase {
  const char* name;
  std::function<void(PortSelector&)> apply;
  long seconds;
  long microseconds;
  int useTimeout;
};

class TimeoutSetterTest : public testing::TestWithParam<TimeoutSetterCase> {};

TEST_P(TimeoutSetterTest, StoresTheLimit) {
  PortSelector selector;
  // Both parts and the flag are moved off their defaults first, so each case shows which of the
  // three values a setter writes and which it leaves alone.
  selector.setTimeoutValue(1, 1);
  selector.setUseTimeout(0);
  GetParam().apply(selector);
  EXPECT_EQ(selector.getTimeout().tv_sec, GetParam().seconds);
  EXPECT_EQ(selector.getTimeout().tv_usec, GetParam().microseconds);
  EXPECT_EQ(selector.getUseTimeout(), GetParam().useTimeout);
}

// setTimeoutSec, setTimeoutUsec and setTimeout switch the limit back on, while setTimeoutValue
// changes only the numbers; setTimeoutSec leaves microseconds at 1 and setTimeoutUsec leaves
// seconds at 1.
INSTANTIATE_TEST_SUITE_P(
    Setters, TimeoutSetterTest,
    testing::Values(TimeoutSetterCase{"Sec", [](PortSelector& s) { s.setTimeoutSec(2); }, 2, 1, 1},
                    TimeoutSetterCase{"Usec", [](PortSelector& s) { s.setTimeoutUsec(500); }, 1, 500, 1},
                    TimeoutSetterCase{"Both", [](PortSelector& s) { s.setTimeout(3, 7); }, 3, 7, 1},
                    TimeoutSetterCase{"ValueOnly", [](PortSelector& s) { s.setTimeoutValue(4, 9); }, 4, 9, 0},
                    TimeoutSetterCase{"UseAgain", [](PortSelector& s) { s.setUseTimeout(1); }, 1, 1, 1}),
    [](const testing::TestParamInfo<TimeoutSetterCase>& info) { return std::string(info.param.name); });

// --- PortSelector: poll ------------------------------------------------------------------------

namespace {

// A port that owns the accepted end of a loopback pair, and the plain socket at the other end.
struct Pair {
  // tcpPair gives two connected descriptors; the second goes to the port, which then owns and
  // closes it, and the first stays a bare socket that the destructor closes.
  Pair() {
    auto fds = testsupport::tcpPair();
    peer = fds.first;
    port.setDescriptor(fds.second);
  }
  // peer is -1 after peerCloses, so the destructor closes it only while it is still held.
  ~Pair() {
    if (peer >= 0) close(peer);
  }
  // Waits until the port's own descriptor reports input, so the non-blocking polls that follow see
  // the bytes instead of racing loopback delivery.
  void peerSends(const char* text) {
    EXPECT_TRUE(testsupport::writeAll(peer, text, strlen(text)));
    waitFor(POLLIN);
  }
  // MSG_OOB sends one urgent byte, which poll reports as POLLPRI and which shows as an exceptional
  // condition on the port.
  void peerSendsUrgent() {
    EXPECT_EQ(send(peer, "!", 1, MSG_OOB), 1);
    waitFor(POLLPRI);
  }
  // std::exchange marks the peer closed before closing it, so the destructor does not close the
  // number again; end of stream then shows as readable.
  void peerCloses() {
    close(std::exchange(peer, -1));
    waitFor(POLLIN);
  }
  // Bounded at 5000 ms, so a missing event fails the expectation instead of hanging the test.
  void waitFor(short events) {
    pollfd p{port.getDescriptor(), events, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
  }
  RawPort port;
  int peer = -1;
};

}  // namespace

// With no ports, poll returns 0 without waiting; the descriptor count it leaves is 1024, unlike
// the 1 that nextReady leaves for the same empty selector.
TEST(PortSelector, EmptySelectorPollsZeroAtOnce) {
  PortSelector selector;
  auto start = Clock::now();
  EXPECT_EQ(selector.poll(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(selector.getMaxDescriptor(), 1024);
}

TEST(PortSelector, PollCountsAReadablePort) {
  Pair pair;
  PortSelector selector;
  selector.addRead(&pair.port);
  EXPECT_EQ(selector.poll(), 0);  // nothing yet, peer open
  pair.peerSends("x");
  EXPECT_EQ(selector.poll(), 1);
}

TEST(PortSelector, PeerCloseMakesThePortReadable) {
  Pair pair;
  PortSelector selector;
  selector.addRead(&pair.port);
  pair.peerCloses();
  EXPECT_EQ(selector.poll(), 1);
}

// A five second limit is set, yet poll still returns 0 at once and leaves the stored limit
// untouched, so poll checks readiness without using the limit.
TEST(PortSelector, PollNeverWaitsWhateverTheTimeout) {
  Pair pair;
  PortSelector selector;
  selector.setTimeout(5, 0);
  selector.addRead(&pair.port);
  auto start = Clock::now();
  EXPECT_EQ(selector.poll(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(selector.getTimeout().tv_sec, 5);
}

// Adding the same port twice does not double its count, and one removeRead unlinks both entries,
// just as remove takes every node in PortListRemoveTest.
TEST(PortSelector, PortAddedTwiceCountsOnceAndOneRemoveTakesBoth) {
  Pair pair;
  PortSelector selector;
  selector.addRead(&pair.port);
  selector.addRead(&pair.port);
  pair.peerSends("x");
  EXPECT_EQ(selector.poll(), 1);
  selector.removeRead(&pair.port);
  EXPECT_EQ(selector.poll(), 0);
}

// Removals of an unknown port, or from lists the port is not in, leave the read entry in place, so
// the count stays 1.
TEST(PortSelector, RemovingAPortThatIsNotThereChangesNothing) {
  Pair pair;
  RawPort stranger;
  PortSelector selector;
  selector.addRead(&pair.port);
  pair.peerSends("x");
  selector.removeRead(&stranger);
  selector.removeWrite(&pair.port);
  selector.removeExcept(&pair.port);
  EXPECT_EQ(selector.poll(), 1);
}

// poll adds up the ready counts of the read, write and except lists, so one port in all three can
// count up to three.
TEST(PortSelector, PollSumsOverTheThreeSets) {
  Pair pair;
  PortSelector selector;
  selector.addWrite(&pair.port);
  EXPECT_EQ(selector.poll(), 1);  // a connected socket can be written
  pair.peerSends("x");
  selector.addRead(&pair.port);
  EXPECT_EQ(selector.poll(), 2);
  // peerSendsUrgent has already waited for POLLPRI, so the count after addExcept is stable.
  pair.peerSendsUrgent();
  selector.addExcept(&pair.port);
  EXPECT_EQ(selector.poll(), 3);
  // removeAll takes the port out of all three lists at once.
  selector.removeAll(&pair.port);
  EXPECT_EQ(selector.poll(), 0);
}

TEST(PortSelector, AddAllWatchesEveryKind) {
  Pair pair;
  PortSelector selector;
  selector.addAll(&pair.port);
  EXPECT_EQ(selector.poll(), 1);  // writable only
  pair.peerSends("x");
  pair.peerSendsUrgent();
  // After data and an urgent byte, the port is counted once for each list it is in.
  EXPECT_EQ(selector.poll(), 3);
}

// addRead(nullptr) puts a null at the head of the read list; because a walk stops at the first
// null, the ready port behind it is seen by neither poll nor nextReady.
TEST(PortSelector, NullPortAtTheHeadHidesThePortsBehindIt) {
  Pair pair;
  PortSelector selector;
  selector.addRead(&pair.port);
  selector.addRead(nullptr);
  pair.peerSends("x");
  EXPECT_EQ(selector.poll(), 0);
  EXPECT_EQ(selector.nextReady(), nullptr);
  // Removing the null item brings the port back into view.
  selector.removeRead(nullptr);
  EXPECT_EQ(selector.poll(), 1);
}

TEST(PortSelector, DescriptorsOutsideTheSetAreLeftOut) {
  Pair pair;
  pair.peerSends("x");
  RawPort none;  // -1
  // A real, readable descriptor above the set's range where the limits allow one; otherwise a
  // number that the limits keep from being open.
  int high = fcntl(pair.port.getDescriptor(), F_DUPFD, FD_SETSIZE);
  RawPort beyond(high >= 0 ? high : FD_SETSIZE + 100);
  PortSelector selector;
  selector.addRead(&pair.port);
  // -1 and the out-of-range descriptor sit in several lists; none of them may be counted or raise
  // the descriptor count, so the count expected is the pair's descriptor plus one.
  selector.addRead(&none);
  selector.addRead(&beyond);
  selector.addExcept(&none);
  selector.addWrite(&beyond);
  // Only the pair's port counts, and nextReady picks it.
  EXPECT_EQ(selector.poll(), 1);
  EXPECT_EQ(selector.nextReady(), &pair.port);
  EXPECT_EQ(selector.getMaxDescriptor(), pair.port.getDescriptor() + 1);
}

// --- PortSelector: nextReady -------------------------------------------------------------------

TEST(PortSelector, NextReadyWithNothingToWatchReturnsAtOnce) {
  // With nothing to watch, nextReady returns null at once.
  PortSelector selector;
  auto start = Clock::now();
  EXPECT_EQ(selector.nextReady(), nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  // The count is 1 here, not the 1024 that poll leaves: nextReady computes it from the highest
  // watched descriptor, here none, plus one.
  EXPECT_EQ(selector.getMaxDescriptor(), 1);
}

TEST(PortSelector, NextReadySetsTheCountToTheHighestDescriptorPlusOne) {
  // The second port is only writable and not the one that is ready, yet its descriptor still
  // counts toward the maximum, so the count covers every watched list.
  Pair first, second;
  first.peerSends("x");
  PortSelector selector;
  selector.addRead(&first.port);
  selector.addWrite(&second.port);
  EXPECT_NE(selector.nextReady(), nullptr);
  EXPECT_EQ(selector.getMaxDescriptor(), std::max(first.port.getDescriptor(), second.port.getDescriptor()) + 1);
}

TEST(PortSelector, NextReadyWaitsUpToTheTimeoutAndKeepsWhatIsLeft) {
  Pair pair;
  PortSelector selector;
  selector.addRead(&pair.port);
  // 200000 microseconds is 0.2 s; the checks below allow anything from 150 ms to 2 s.
  selector.setTimeout(0, 200000);
  auto start = Clock::now();
  EXPECT_EQ(selector.nextReady(), nullptr);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2));
  // select left the time not waited, none, in the selector's own record.
  EXPECT_EQ(selector.getTimeout().tv_sec, 0);
  EXPECT_EQ(selector.getTimeout().tv_usec, 0);
  // The stored limit is now zero, so the second call returns almost at once; a caller wanting
  // every wait to last must set the limit again before each one.
  start = Clock::now();
  EXPECT_EQ(selector.nextReady(), nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST(PortSelector, NextReadyReturnsAsSoonAsAPortIsReady) {
  Pair pair;
  PortSelector selector;
  selector.addRead(&pair.port);
  // The ten second limit is far longer than the 50 ms before the sender writes, so an early return
  // can only come from readiness.
  selector.setTimeoutSec(10);
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    testsupport::writeAll(pair.peer, "late", 4);
  });
  auto start = Clock::now();
  EXPECT_EQ(selector.nextReady(), &pair.port);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  sender.join();
  // Some of the ten seconds must remain in the stored limit after the early return.
  EXPECT_GT(selector.getTimeout().tv_sec + selector.getTimeout().tv_usec, 0);
}

// With the limit off, the zero limit value is not used, and a port that is already readable is
// returned.
TEST(PortSelector, NextReadyWithoutLimitFindsAReadyPort) {
  Pair pair;
  pair.peerSends("x");
  PortSelector selector;
  selector.setTimeoutValue(0, 0);
  selector.setUseTimeout(0);
  selector.addRead(&pair.port);
  EXPECT_EQ(selector.nextReady(), &pair.port);
}

namespace {
// Does nothing; the signal only has to interrupt the blocked wait.
void ignoreSignal(int) {}
}  // namespace

TEST(PortSelector, NextReadyWithoutLimitEndsWhenASignalArrives) {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // no SA_RESTART
  struct sigaction before {};
  // The previous action is saved in before and put back at the end, so later tests see SIGUSR1
  // handled as it was.
  sigaction(SIGUSR1, &action, &before);
  PortSelector selector;
  // No ports and no limit: only the signal can end this wait, and nextReady then gives null.
  selector.setUseTimeout(0);
  // Taken on the test thread, the one that blocks in nextReady, so the signals reach the waiting
  // call.
  pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  // Signals keep coming until the wait has ended, so one sent before it began does no harm.
  std::thread signaller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The second check of done narrows the window in which a signal could arrive after the wait
      // has ended.
      if (!done) pthread_kill(waiter, SIGUSR1);
    }
  });
  EXPECT_EQ(selector.nextReady(), nullptr);
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &before, nullptr);
}

// Tie-breaks. Ports A and B both have unread bytes and can both be written; A also holds an
// urgent byte (an exceptional condition), B does not.
struct TieCase {
  // A case name, the add steps in order, and the letter of the port nextReady must return.
  const char* name;
  std::vector<std::string> steps;  // e.g. "read A": added in this order
  char winner;
};

class NextReadyTieTest : public testing::TestWithParam<TieCase> {};

TEST_P(NextReadyTieTest, PicksTheExpectedPort) {
  Pair a, b;
  a.peerSends("a");
  b.peerSends("b");
  // Each send waits for its event, so all readiness is in place before the selector is built.
  a.peerSendsUrgent();
  std::map<char, RawPort*> ports{{'A', &a.port}, {'B', &b.port}};
  PortSelector selector;
  for (const std::string& step : GetParam().steps) {
    // The port is named by the last character of the step, and the kind of list is matched as a
    // prefix through rfind at position 0.
    RawPort* port = ports.at(step.back());
    if (step.rfind("read", 0) == 0) selector.addRead(port);
    if (step.rfind("write", 0) == 0) selector.addWrite(port);
    if (step.rfind("except", 0) == 0) selector.addExcept(port);
    if (step.rfind("all", 0) == 0) selector.addAll(port);
  }
  EXPECT_EQ(selector.nextReady(), ports.at(GetParam().winner));
}

// The cases show the order nextReady chooses by: a port with an exceptional condition first, then
// a readable one, then a writable one, and within one list the most recently added port; an except
// entry whose port has no condition does not win.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextReadyTieTest,
    testing::Values(TieCase{"ExceptionBeatsReadable", {"read B", "except A"}, 'A'},
                    TieCase{"ExceptionBeatsReadableAddedLater", {"except A", "read B"}, 'A'},
                    TieCase{"ReadableBeatsWritable", {"read B", "write A"}, 'B'},
                    TieCase{"LaterAddedReadableWins", {"read A", "read B"}, 'B'},
                    TieCase{"LaterAddedReadableWinsOtherOrder", {"read B", "read A"}, 'A'},
                    TieCase{"LaterAddedWritableWins", {"write A", "write B"}, 'B'},
                    TieCase{"ExceptListWithoutConditionFallsThrough", {"except B", "write A"}, 'A'},
                    TieCase{"PortInSeveralListsFoundInTheFirstThatHoldsIt", {"write B", "read B", "write A"}, 'B'},
                    TieCase{"AllOnAnExceptionalPort", {"read B", "all A"}, 'A'}),
    [](const testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });
