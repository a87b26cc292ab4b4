// IPaddress: lazy look-ups in both directions, the flag states and the bounds of its fields.
// The machine's own resolver answers every look-up; thin wrappers around gethostbyname and
// gethostbyaddr count the calls, so a test can tell whether an operation looked anything up.
// The reverse wrapper can also answer with a name of the test's choosing, as a name service
// outside the system might.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IPaddress.h"
#include "TestSupport.h"

namespace {

// Each field is reset to zero or empty by SetUp, so every test counts only its own look-ups.
struct ResolverCalls {
  int forward = 0;
  int reverse = 0;
  std::vector<std::string> forwardNames;
  std::vector<std::string> reverseAddresses;
} calls;

// When not empty, the reverse look-up answers with this official name.
std::string reverseAnswer;

using ForwardFn = hostent* (*)(const char*);
using ReverseFn = hostent* (*)(const void*, socklen_t, int);

// The machine's own answer for a reverse look-up, without counting it.
std::string officialName(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  // RTLD_NEXT finds the library's gethostbyaddr past the wrapper below, so this check adds nothing
  // to calls.reverse.
  static auto real = reinterpret_cast<ReverseFn>(dlsym(RTLD_NEXT, "gethostbyaddr"));
  hostent* h = real(&a, sizeof a, AF_INET);
  return h != nullptr ? std::string(h->h_name) : std::string();
}

}  // namespace

// Defined with C linkage in the test program, this version is the one the resolver calls reach; it
// records the name, then forwards to the library's function.
extern "C" hostent* gethostbyname(const char* name) {
  static auto real = reinterpret_cast<ForwardFn>(dlsym(RTLD_NEXT, "gethostbyname"));
  ++calls.forward;
  calls.forwardNames.emplace_back(name);
  return real(name);
}

extern "C" hostent* gethostbyaddr(const void* addr, socklen_t len, int type) {
  static auto real = reinterpret_cast<ReverseFn>(dlsym(RTLD_NEXT, "gethostbyaddr"));
  ++calls.reverse;
  char text[INET_ADDRSTRLEN] = "";
  // Only a 4-byte IPv4 address is recorded as dotted text; any other address is recorded as an
  // empty string.
  if (type == AF_INET && len == 4) inet_ntop(AF_INET, addr, text, sizeof text);
  calls.reverseAddresses.emplace_back(text);
  // The canned entry is static, and its name points into reverseAnswer's own buffer, so the string
  // must stay unchanged while IPaddress reads it; TearDown empties it after each test.
  if (!reverseAnswer.empty()) {
    static char* noAliases[] = {nullptr};
    static char* noAddresses[] = {nullptr};
    static hostent entry;
    entry.h_name = reverseAnswer.data();
    entry.h_aliases = noAliases;
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list = noAddresses;
    return &entry;
  }
  return real(addr, len, type);
}

namespace {

constexpr int Both = IPaddress::NameValid | IPaddress::AddressValid;
// A name under the reserved .invalid domain, which no resolver answers.
constexpr const char* Unresolvable = "nosuchhost.invalid";

sockaddr_in inetAddress(const char* dotted, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port goes in network byte order, as in a real socket address.
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

std::string dotted(const sockaddr_in* a) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
  return text;
}

std::string nameOf(IPaddress& a) {
  char buf[128];
  // Uses the bounded getHostName and the pointer it returns, so the name fits in 128 bytes.
  return a.getHostName(buf, sizeof buf);
}

class IPaddressTest : public testing::Test {
protected:
  void SetUp() override { calls = ResolverCalls{}; }
  void TearDown() override { reverseAnswer.clear(); }
};

}  // namespace

TEST_F(IPaddressTest, DefaultIsEmptyAndItsEmptyNameDoesNotResolve) {
  IPaddress a;
  EXPECT_EQ(a.getFlags(), 0);
  EXPECT_EQ(a.getHostEntry(), nullptr);
  EXPECT_EQ(a.errorCount, 0);
  EXPECT_EQ(calls.forward, 0);

  // An empty IPaddress reports length 0 and 16 zero bytes, yet each of these two getters tries a
  // look-up of the empty name.
  EXPECT_EQ(a.getSockAddrLen(), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(a.getSockAddr());
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 16), std::vector<unsigned char>(16, 0));
  EXPECT_EQ(calls.forward, 2);  // a failed look-up is made again by every address getter
  EXPECT_EQ(calls.forwardNames, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(a.errorCount, 2);
  EXPECT_EQ(a.getFlags(), 0);
}

TEST_F(IPaddressTest, ForwardLookUpHappensOnFirstRequestOnly) {
  IPaddress a;
  // Setting a name only stores it; the look-up waits for the first address getter.
  a.setAddress("localhost", 7050);
  EXPECT_EQ(a.getFlags(), IPaddress::NameValid);
  EXPECT_EQ(calls.forward, 0);

  EXPECT_EQ(a.getSockAddrLen(), 16);
  EXPECT_EQ(calls.forward, 1);
  EXPECT_EQ(calls.forwardNames.at(0), "localhost");
  EXPECT_NE(a.getHostEntry(), nullptr);
  EXPECT_EQ(a.getFlags(), Both);

  const sockaddr_in* in = a.getSockAddrIn();
  const unsigned char* port = reinterpret_cast<const unsigned char*>(&in->sin_port);
  // 7050 is 0x1B8A, stored high byte first: 0x1B × 256 + 0x8A = 6912 + 138.
  EXPECT_EQ(port[0], 0x1b);
  EXPECT_EQ(port[1], 0x8a);
  EXPECT_EQ(in->sin_family, AF_INET);
  EXPECT_EQ(dotted(in), "127.0.0.1");

  EXPECT_EQ(a.getSockAddrLen(), 16);
  a.getSockAddr();
  // Once the address is valid, later getters use it without looking up again.
  EXPECT_EQ(calls.forward, 1);
  EXPECT_EQ(a.errorCount, 0);
}

TEST_F(IPaddressTest, FailedForwardLookUpEmptiesTheNameAndIsRepeatedWithIt) {
  IPaddress a(Unresolvable, 4242);
  EXPECT_EQ(a.getSockAddrLen(), 0);
  EXPECT_EQ(calls.forward, 1);
  EXPECT_EQ(a.errorCount, 1);
  EXPECT_EQ(a.getHostEntry(), nullptr);
  // A failed look-up leaves only NameValid set and counts one error.
  EXPECT_EQ(a.getFlags(), IPaddress::NameValid);

  EXPECT_EQ(nameOf(a), "");
  EXPECT_EQ(a.getPort(), 4242);
  EXPECT_EQ(calls.forward, 1);
  EXPECT_EQ(calls.reverse, 0);

  a.getSockAddr();
  // The name was emptied by the failure, so the retry looks up "" and counts a second error.
  EXPECT_EQ(calls.forwardNames, (std::vector<std::string>{Unresolvable, ""}));
  EXPECT_EQ(a.errorCount, 2);
}

TEST_F(IPaddressTest, NullHostIsReportedAndKeepsTheOldName) {
  IPaddress a;
  a.setAddress("earlier", 1);
  testsupport::CaptureOutput capture;
  // A null name is reported on stderr and ignored, but the port is still taken.
  a.setAddress(nullptr, 99);
  EXPECT_EQ(capture.err(), "IPaddress::setAddress(): Error! Null Host name.\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(nameOf(a), "earlier");
  EXPECT_EQ(a.getPort(), 99);
  EXPECT_EQ(a.getFlags(), IPaddress::NameValid);
  EXPECT_EQ(calls.forward + calls.reverse, 0);
}

TEST_F(IPaddressTest, NullHostOnNewAddressLeavesTheNameEmpty) {
  testsupport::CaptureOutput capture;
  IPaddress a(nullptr, 5);
  capture.stop();
  EXPECT_EQ(capture.err(), "IPaddress::setAddress(): Error! Null Host name.\n");
  EXPECT_EQ(nameOf(a), "");
  EXPECT_EQ(a.getPort(), 5);
}

TEST_F(IPaddressTest, AnyAddressNeedsNoLookUpUntilItsNameIsAsked) {
  IPaddress a;
  a.setAddress("replaced", 1);
  // Setting the any-address replaces the flags with AddressValid alone, with no look-up.
  a.setAnyAddress(7051);
  EXPECT_EQ(a.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(a.getSockAddrLen(), 16);
  const sockaddr_in* in = a.getSockAddrIn();
  EXPECT_EQ(in->sin_family, AF_INET);
  EXPECT_EQ(in->sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(ntohs(in->sin_port), 7051);
  EXPECT_EQ(calls.forward + calls.reverse, 0);

  EXPECT_EQ(nameOf(a), officialName("0.0.0.0"));
  EXPECT_EQ(calls.reverse, 1);
  EXPECT_EQ(calls.reverseAddresses.at(0), "0.0.0.0");
  EXPECT_EQ(a.getFlags(), Both);
  EXPECT_EQ(a.getPort(), 7051);
}

TEST_F(IPaddressTest, PortConstructorIsTheAnyAddress) {
  IPaddress a(7051);
  EXPECT_EQ(a.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(a.getSockAddrIn()->sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(ntohs(a.getSockAddrIn()->sin_port), 7051);
  EXPECT_EQ(calls.forward + calls.reverse, 0);
}

TEST_F(IPaddressTest, ReverseLookUpThatFindsNothingIsNotRepeated) {
  // TEST-NET-1 has no reverse name.
  if (!officialName("192.0.2.1").empty()) GTEST_SKIP() << "this machine names 192.0.2.1";
  sockaddr_in in = inetAddress("192.0.2.1", 80);
  IPaddress a(&in);
  EXPECT_EQ(nameOf(a), "");
  // A reverse look-up that finds nothing still sets both flags and counts no error, so the second
  // request does not look up again.
  EXPECT_EQ(a.getFlags(), Both);
  EXPECT_EQ(a.getHostEntry(), nullptr);
  EXPECT_EQ(nameOf(a), "");
  EXPECT_EQ(calls.reverse, 1);
  EXPECT_EQ(a.errorCount, 0);
}

TEST_F(IPaddressTest, SocketAddressGivesPortAndOfficialName) {
  sockaddr_in in = inetAddress("127.0.0.1", 54321);
  IPaddress a(&in);
  EXPECT_EQ(a.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(calls.reverse, 0);
  char buf[128];
  // Filling with 'X' shows the bounded copy writes the name and NULs to the buffer's end.
  memset(buf, 'X', sizeof buf);
  a.getHostName(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), officialName("127.0.0.1"));
  EXPECT_EQ(buf[127], '\0');
  EXPECT_EQ(a.getPort(), 54321);
  EXPECT_EQ(calls.reverse, 1);
  EXPECT_EQ(calls.reverseAddresses.at(0), "127.0.0.1");
}

struct PortBitsCase {
  const char* name;
  int port;
  int wirePort;
};

class PortBitsTest : public IPaddressTest, public testing::WithParamInterface<PortBitsCase> {};

// The port is kept as an int but goes on the wire as its low 16 bits: 65536 gives 0, 70000 gives
// 4464, -1 gives 65535.
TEST_P(PortBitsTest, PortIsStoredWholeButOnlyItsLow16BitsGoOnTheWire) {
  IPaddress named("127.0.0.1", GetParam().port);
  EXPECT_EQ(ntohs(named.getSockAddrIn()->sin_port), GetParam().wirePort);
  EXPECT_EQ(named.getPort(), GetParam().port);

  IPaddress any(GetParam().port);
  EXPECT_EQ(ntohs(any.getSockAddrIn()->sin_port), GetParam().wirePort);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortBitsTest,
                         testing::Values(PortBitsCase{"Ordinary", 7050, 7050},
                                         PortBitsCase{"Highest", 65535, 65535},
                                         PortBitsCase{"Wraps", 65536, 0},
                                         PortBitsCase{"Above", 70000, 70000 - 65536},
                                         PortBitsCase{"MinusOne", -1, 65535}),
                         [](const testing::TestParamInfo<PortBitsCase>& info) { return std::string(info.param.name); });

TEST_F(IPaddressTest, CopyTakesTheSocketAddressOnlyAndMakesTheSourceLookUp) {
  IPaddress source("127.0.0.1", 6000);
  // Copying makes a name-only source resolve (one forward look-up, both flags set); the copy gets
  // the address alone, with no error count.
  IPaddress copy(source);
  EXPECT_EQ(calls.forward, 1);
  EXPECT_EQ(source.getFlags(), Both);
  EXPECT_EQ(copy.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(copy.errorCount, 0);
  EXPECT_EQ(dotted(copy.getSockAddrIn()), "127.0.0.1");
  EXPECT_EQ(calls.reverse, 0);

  // The copy's name comes from a reverse look-up of the copied address.
  EXPECT_EQ(nameOf(copy), officialName("127.0.0.1"));
  EXPECT_EQ(copy.getPort(), 6000);
  EXPECT_EQ(calls.reverse, 1);
}

TEST_F(IPaddressTest, CopyOfUnresolvableSourceIsTheZeroAddress) {
  IPaddress source(Unresolvable, 6000);
  // The source's failed look-up leaves zero bytes, which the copy takes as a valid 16-byte
  // address.
  IPaddress copy(source);
  EXPECT_EQ(source.errorCount, 1);
  EXPECT_EQ(copy.errorCount, 0);
  EXPECT_EQ(copy.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(copy.getSockAddrLen(), 16);
  EXPECT_EQ(copy.getSockAddrIn()->sin_addr.s_addr, 0u);
}

TEST_F(IPaddressTest, AssignmentCopiesTheAddressAndKeepsTheErrorRecord) {
  IPaddress target(Unresolvable, 1);
  target.getSockAddr();
  ASSERT_EQ(target.errorCount, 1);
  IPaddress source("127.0.0.1", 6001);
  target = source;
  // Assignment copies the address but not errorCount, which stays at the target's 1.
  EXPECT_EQ(target.errorCount, 1);
  EXPECT_EQ(target.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(dotted(target.getSockAddrIn()), "127.0.0.1");
  EXPECT_EQ(ntohs(target.getSockAddrIn()->sin_port), 6001);
}

TEST_F(IPaddressTest, SelfAssignmentChangesNothing) {
  IPaddress a("somewhere", 12);
  IPaddress& same = a;
  // Assigning an object to itself does no look-up and leaves its name-only state.
  a = same;
  EXPECT_EQ(a.getFlags(), IPaddress::NameValid);
  EXPECT_EQ(calls.forward + calls.reverse, 0);
  EXPECT_EQ(nameOf(a), "somewhere");
  EXPECT_EQ(a.getPort(), 12);
}

struct LongNameCase {
  const char* name;
  // length is the generated name's size; kept is how much of it the getters should return.
  size_t length;
  size_t kept;
};

class LongNameTest : public IPaddressTest, public testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTest, NameIsCutTo63Characters) {
  std::string host;
  // Letters a to z repeat, so a cut at any length is seen in the text.
  for (size_t i = 0; i < GetParam().length; ++i) host += static_cast<char>('a' + i % 26);
  IPaddress a(host.c_str(), 1);
  char buf[128];
  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(std::string(a.getHostName(buf, sizeof buf)), host.substr(0, GetParam().kept));
  memset(buf, 'X', sizeof buf);
  a.getHostName(buf);
  EXPECT_EQ(std::string(buf), host.substr(0, GetParam().kept));
  EXPECT_EQ(buf[GetParam().kept + 1], 'X');  // the unbounded form writes the name and its NUL only
  EXPECT_EQ(a.getPort(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameTest,
                         testing::Values(LongNameCase{"Fits", 62, 62}, LongNameCase{"Exactly63", 63, 63},
                                         LongNameCase{"OneOver", 64, 63}, LongNameCase{"FarOver", 300, 63}),
                         [](const testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.name); });

// The official name comes from the name service, outside the system: a long one is cut too.
class LongReverseNameTest : public IPaddressTest, public testing::WithParamInterface<LongNameCase> {};

TEST_P(LongReverseNameTest, OfficialNameIsCutTo63Characters) {
  // reverseAnswer is empty here because TearDown cleared it; letters run z to a.
  for (size_t i = 0; i < GetParam().length; ++i) reverseAnswer += static_cast<char>('z' - i % 26);
  const std::string official = reverseAnswer;
  sockaddr_in in = inetAddress("127.0.0.1", 4321);
  IPaddress a(&in);
  char buf[128];
  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(std::string(a.getHostName(buf, sizeof buf)), official.substr(0, GetParam().kept));
  EXPECT_EQ(calls.reverse, 1);
  memset(buf, 'X', sizeof buf);
  a.getHostName(buf);
  EXPECT_EQ(std::string(buf), official.substr(0, GetParam().kept));
  EXPECT_EQ(buf[GetParam().kept + 1], 'X');
  // The fields beside the name are untouched, and the name is not looked up again.
  EXPECT_EQ(a.getFlags(), Both);
  EXPECT_EQ(a.getPort(), 4321);
  EXPECT_EQ(dotted(a.getSockAddrIn()), "127.0.0.1");
  EXPECT_EQ(calls.reverse, 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongReverseNameTest,
                         testing::Values(LongNameCase{"Exactly63", 63, 63}, LongNameCase{"OneOver", 64, 63},
                                         LongNameCase{"FarOver", 300, 63}),
                         [](const testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.name); });

TEST_F(IPaddressTest, BoundedNameCopyBehavesLikeStrncpy) {
  IPaddress a("abcdef", 1);
  char buf[10];
  memset(buf, 'X', sizeof buf);
  // With a limit of 3, "abc" fills all three bytes and no NUL is written.
  a.getHostName(buf, 3);
  EXPECT_EQ(std::string(buf, 4), "abcX");  // cut, and no NUL within the 3 bytes
  memset(buf, 'X', sizeof buf);
  a.getHostName(buf, 10);
  // With a limit of 10, the four bytes after "abcdef" are filled with NUL.
  EXPECT_EQ(std::string(buf, 10), std::string("abcdef\0\0\0\0", 10));
  memset(buf, 'X', sizeof buf);
  // A limit of 0 writes nothing.
  a.getHostName(buf, 0);
  EXPECT_EQ(buf[0], 'X');
}

TEST_F(IPaddressTest, SocketAddressLongerThan16BytesIsCutTo16) {
  IPaddress a;
  unsigned char raw[64];
  memset(raw, 0xAA, sizeof raw);
  sockaddr_in in = inetAddress("127.0.0.1", 5000);
  memcpy(raw, &in, sizeof in);
  // Only the first 16 of the 64 bytes are taken; had the 0xAA bytes spilled over, they would show
  // in the fields checked below.
  a.setSockAddr(reinterpret_cast<const sockaddr*>(raw), sizeof raw);
  EXPECT_EQ(a.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(a.getSockAddrLen(), 16);
  EXPECT_EQ(memcmp(a.getSockAddrIn(), &in, sizeof in), 0);
  // The fields after the socket address are untouched by the extra bytes.
  EXPECT_EQ(a.getHostEntry(), nullptr);
  EXPECT_EQ(a.errorCount, 0);
  EXPECT_EQ(a.getPort(), 5000);
}

TEST_F(IPaddressTest, SetSockAddrKeepsNameUntilItIsLookedUpAgain) {
  IPaddress a("kept", 3);
  sockaddr_in in = inetAddress("127.0.0.1", 5001);
  // Setting a socket address drops NameValid, so the stored name "kept" is no longer returned.
  a.setSockAddr(reinterpret_cast<const sockaddr*>(&in), 16);
  EXPECT_EQ(a.getFlags(), IPaddress::AddressValid);
  EXPECT_EQ(a.getSockAddrLen(), 16);
  EXPECT_EQ(calls.forward, 0);
  // The name now comes from a reverse look-up of the new address, and the port from the new socket
  // address.
  EXPECT_EQ(nameOf(a), officialName("127.0.0.1"));
  EXPECT_EQ(a.getPort(), 5001);
}
