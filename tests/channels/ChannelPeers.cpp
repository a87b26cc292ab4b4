/*
 * Plays the simulation's side of loopback channels for the channel tests. It provides byte
 * builders for big-endian NamedArray units and socket helpers built on poll, SO_LINGER,
 * getnameinfo and the kernel's /proc/net/tcp table. It also has a bound but not listening socket
 * that holds a port, and a RawTCPport subclass over an accepted descriptor that counts its reads
 * and reports its deletion. sameLines compares captured trace text with expected lines in which
 * descriptor numbers are left open.
 */
#include "ChannelPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "TestSupport.h"

namespace channeltest {

Bytes bigEndian(uint64_t value, int size) {
  Bytes out(static_cast<size_t>(size));
  // Fills from the last byte backwards: value 0x0102 with size 3 gives 00 01 02, and bytes above
  // size are dropped.
  for (int i = size - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
  return out;
}

Bytes nameField(const std::string& text, unsigned char filler) {
  Bytes field(64, filler);
  size_t n = std::min<size_t>(text.size(), 64);
  memcpy(field.data(), text.data(), n);
  // The NUL fits only when the text is shorter than 64, and the rest keeps the filler: "ab" with
  // filler 0xFF gives 'a', 'b', 0 and then 61 bytes of 0xFF.
  if (n < 64) field[n] = 0;
  return field;
}

Bytes unit(int64_t count, int32_t typeCode, const std::string& name, const Bytes& payload) {
  // The count is written as given, not taken from the payload, so tests can build units whose
  // count and payload disagree.
  return concat({bigEndian(static_cast<uint64_t>(count), 8),
                 bigEndian(static_cast<uint32_t>(typeCode), 4), nameField(name), payload});
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to) {
  // Half-open range [from, to); the caller keeps both ends within the vector.
  return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // revents also reports POLLHUP and POLLERR, so a closed or failed socket counts as readable; a
  // timeout or a poll error gives false.
  return poll(&p, 1, timeoutMs) > 0 && p.revents != 0;
}

void resetAndClose(int fd) {
  linger abort{1, 0};
  // Linger on with a zero timeout makes close drop the connection with a reset instead of the
  // normal end of stream.
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

bool listensOnAllAddresses(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  char wanted[32];
  snprintf(wanted, sizeof wanted, "00000000:%04X", static_cast<unsigned>(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

bool waitListening(int port, int timeoutMs) {
  // Re-reads the table until the listener shows or the time runs out.
  return testsupport::waitUntil([port] { return listensOnAllAddresses(port); },
                                std::chrono::milliseconds(timeoutMs));
}

PortBlocker::PortBlocker() {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port stays zero, so bind lets the kernel pick a free port, which getsockname reads back;
  // no call's result is checked.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  portNumber = ntohs(a.sin_port);
}

PortBlocker::~PortBlocker() {
  if (fd >= 0) close(fd);
}

std::string loopbackName() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return "";
  return host;
}

bool sameLines(const std::string& actual, const std::vector<std::string>& expected, std::string* why) {
  std::vector<std::string> got = testsupport::lines(actual);
  std::ostringstream report;
  // Line counts must match and non-empty text must end with a newline. The loop below still runs
  // over every line, so the report shows all of them.
  bool same = got.size() == expected.size() && (actual.empty() || actual.back() == '\n');
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    const std::string g = i < got.size() ? got[i] : "<none>";
    const std::string e = i < expected.size() ? expected[i] : "<none>";
    bool lineSame = false;
    if (i < got.size() && i < expected.size()) {
      std::string pattern;
      for (size_t k = 0; k < e.size(); ++k) {
        // "{fd}" becomes a run of digits; k skips three of its characters and the loop step skips
        // the fourth. "SOCK: {fd}" becomes "SOCK: [0-9]+", which matches "SOCK: 5".
        if (e.compare(k, 4, "{fd}") == 0) {
          pattern += "[0-9]+";
          k += 3;
        } else if (strchr("\\^$.|?*+()[]{}", e[k]) != nullptr) {
          pattern += '\\';
          pattern += e[k];
        } else {
          pattern += e[k];
        }
      }
      // regex_match requires the whole line to match, not just a part of it.
      lineSame = std::regex_match(g, std::regex(pattern));
    }
    if (!lineSame) same = false;
    report << (lineSame ? "  " : "! ") << "line " << i << ": got [" << g << "] expected [" << e
           << "]\n";
  }
  if (!actual.empty() && actual.back() != '\n') report << "! the text does not end with a newline\n";
  // why is written only on a mismatch.
  if (!same && why != nullptr) *why = report.str();
  return same;
}

namespace {

sockaddr_in peerOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // The result is not checked; on failure the zeroed address is returned.
  getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

}  // namespace

PeerAddress::PeerAddress(int fd) {
  sockaddr_in a = peerOf(fd);
  peerAddress.setSockAddr(reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// PeerAddress is the first base, so it is built first and peerAddress is filled before RawTCPport
// receives it.
CountingPort::CountingPort(int fd, int* readCount, bool* destroyedFlag)
    : PeerAddress(fd), RawTCPport(peerAddress, fd), reads(readCount), destroyed(destroyedFlag) {}

CountingPort::~CountingPort() {
  // A null flag pointer records nothing.
  if (destroyed != nullptr) *destroyed = true;
}

int CountingPort::read(void* buffer, int length) {
  // Counts each call, including ones that then fail, before the real read.
  if (reads != nullptr) ++*reads;
  return RawTCPport::read(buffer, length);
}

void expectPeerSeesClose(int peer) {
  ASSERT_TRUE(waitReadable(peer));
  char byte;
  // recv returning 0 is the orderly end of stream; a reset would give -1 and pending data would
  // give 1.
  EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
}

}  // namespace channeltest
