// Helpers for the channel tests: the simulation's side of a loopback connection (building
// NamedArray units byte for byte, resetting a connection), a real TCP port that counts its
// reads, and line checks that allow for descriptor numbers the kernel picks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RawTCPport.h"

namespace channeltest {

using Bytes = std::vector<unsigned char>;

// The value's low `size` bytes, most significant first.
Bytes bigEndian(uint64_t value, int size);

// A 64-byte name field: the text, its NUL and `filler` up to the end; a text of 64 or more
// characters fills the field with its first 64 and leaves no NUL.
Bytes nameField(const std::string& text, unsigned char filler = 0);

// One NamedArray unit as the simulation writes it; `payload` is taken as it stands.
Bytes unit(int64_t count, int32_t typeCode, const std::string& name, const Bytes& payload = {});

Bytes concat(std::initializer_list<Bytes> parts);
Bytes slice(const Bytes& bytes, size_t from, size_t to);

// Waits until fd has something for a reader (bytes, end of stream or an error).
bool waitReadable(int fd, int timeoutMs = 5000);

// Waits until the peer's end has data or the end of the stream, then expects the end of the
// stream: the other side closed its socket.
void expectPeerSeesClose(int peer);

// Closes fd so that the peer's next read fails with "Connection reset by peer".
void resetAndClose(int fd);

// Whether a socket listens on `port` on all local addresses (read from /proc/net/tcp).
bool listensOnAllAddresses(int port);
bool waitListening(int port, int timeoutMs = 10000);

// A socket bound to 127.0.0.1 with a kernel-chosen port, without SO_REUSEADDR and not
// listening: a connect to its port is refused and a bind of the wildcard address to it fails.
class PortBlocker {
public:
  PortBlocker();
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  int port() const { return portNumber; }

private:
  int fd = -1;
  int portNumber = 0;
};

// The name that the accept trace shows for a peer on 127.0.0.1 ("" when it has none).
std::string loopbackName();

// True when `actual` (split into lines) equals `expected` line by line, where "{fd}" in an
// expected line stands for a decimal number; on a mismatch `why` tells where.
bool sameLines(const std::string& actual, const std::vector<std::string>& expected, std::string* why);

// Where the peer address of an accepted connection lives while the port is built from it.
struct PeerAddress {
  explicit PeerAddress(int fd);
  IPaddress peerAddress;
};

// An accepted-connection port around fd that counts its reads into *reads and sets
// *destroyed when it is deleted; both outlive the port.
class CountingPort : private PeerAddress, public RawTCPport {
public:
  CountingPort(int fd, int* reads, bool* destroyed);
  ~CountingPort() override;
  int read(void* buffer, int length) override;

private:
  int* reads;
  bool* destroyed;
};

}  // namespace channeltest

#define EXPECT_LINES(actual, ...)                                                  \
  do {                                                                             \
    std::string why_;                                                              \
    EXPECT_TRUE(channeltest::sameLines((actual), __VA_ARGS__, &why_)) << why_;     \
  } while (0)
