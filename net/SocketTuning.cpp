// Socket tuning and the network-order integer blocks of RawTCPport.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "RawTCPport.h"

namespace {
constexpr int IntBlockSize = 8;  // the value in bytes 0..3, bytes 4..7 carry nothing
}

int RawTCPport::setSendBufSize(int size) {
  return setOption(SOL_SOCKET, SO_SNDBUF, &size, 4);
}

int RawTCPport::setRecvBufSize(int size) {
  return setOption(SOL_SOCKET, SO_RCVBUF, &size, 4);
}

int RawTCPport::getSendBufSize(int* size) {
  int length = 4;
  return getOption(SOL_SOCKET, SO_SNDBUF, size, &length);
}

int RawTCPport::getRecvBufSize(int* size) {
  int length = 4;
  return getOption(SOL_SOCKET, SO_RCVBUF, size, &length);
}

int RawTCPport::setTCPwindowSize(int size) {
  if (setSendBufSize(size) < 0) perror("RawTCPport::setSendBufSize() failed\n");
  // Cleared before each read-back, so a read-back that fails shows as real=0 rather than
  // as a stale value that might look like success.
  int real = 0;
  getSendBufSize(&real);
  if (real != size)
    fprintf(stderr, "setTCPwindowSize: Failed to set proper sendbuf size real=%u desired=%u\n",
            static_cast<unsigned>(real), static_cast<unsigned>(size));

  int result = setRecvBufSize(size);
  if (result < 0) perror("RawTCPport::setRecvBufSize() failed\n");
  real = 0;
  getRecvBufSize(&real);
  if (real != size)
    fprintf(stderr, "setTCPwindowSize: Failed to set proper recvbuf size real=%u desired=%u\n",
            static_cast<unsigned>(real), static_cast<unsigned>(size));
  return result;
}

int RawTCPport::setTCPnoDelay(int on) {
  // The TCP level comes from the protocol database on every call, never from a constant.
  protoent* tcp = getprotobyname("tcp");
  setError(errno);
  if (tcp == nullptr) {
    perror("RawTCPport::setTCPnoDelay() failed to getprotobyname(tcp)");
    return -1;
  }
  return setOption(tcp->p_proto, TCP_NODELAY, &on, 4);
}

int RawTCPport::getTCPmaxSegment() {
  protoent* tcp = getprotobyname("tcp");
  setError(errno);
  if (tcp == nullptr) return -1;
  int segment = 0;
  int length = 4;
  if (getOption(tcp->p_proto, TCP_MAXSEG, &segment, &length) < 0) return -1;
  return segment;
}

int RawTCPport::setTCPfastAck(int) {
  fprintf(stderr, "No TCP_FASTACK on this platform\n");
  return 1;
}

int RawTCPport::setKeepAlive(int on) {
  return setOption(SOL_SOCKET, SO_KEEPALIVE, &on, 4);
}

int RawTCPport::setKeepAliveHandler(void (*handler)(int)) {
  signal(SIGPIPE, handler);
  int on = 1;
  return setOption(SOL_SOCKET, SO_KEEPALIVE, &on, 4);
}

int RawTCPport::setDebug(int on) {
  return setOption(SOL_SOCKET, SO_DEBUG, &on, 4);
}

int RawTCPport::setLinger(int on) {
  // Deliberately the plain 4-byte int, which Linux refuses with EINVAL, so the socket keeps
  // the default graceful close: close() returns at once and unsent data still goes out,
  // followed by a FIN. A real `struct linger` would either make close() block the viewer's
  // only thread (l_linger > 0) or, with l_linger 0, turn close() into an abortive reset that
  // throws away unsent data. No caller looks at the result.
  return setOption(SOL_SOCKET, SO_LINGER, &on, 4);
}

// Readers and writers make exactly one transfer of one 8-byte block and never loop; a short
// transfer returns its count and the rest of the block stays on the stream.

namespace {
int32_t blockValue(const unsigned char* block) {
  uint32_t net;
  memcpy(&net, block, 4);
  return static_cast<int32_t>(ntohl(net));
}

void fillBlock(unsigned char* block, int32_t value) {
  uint32_t net = htonl(static_cast<uint32_t>(value));
  memset(block, 0, IntBlockSize);  // bytes 4..7 carry no value; send zeros
  memcpy(block, &net, 4);
}
}  // namespace

// The block starts zeroed, so a read of fewer than four bytes stores the bytes that arrived as
// the high-order ones and zeros below them (0 at the end of the stream or on failure).
int RawTCPport::readInt(int32_t* value) {
  unsigned char block[IntBlockSize] = {};
  int n = read(block, IntBlockSize);
  *value = blockValue(block);
  return n;
}

int RawTCPport::writeInt(int32_t value) {
  unsigned char block[IntBlockSize];
  fillBlock(block, value);
  return write(block, IntBlockSize);
}

int RawTCPport::readShort(int16_t* value) {
  unsigned char block[IntBlockSize] = {};
  int n = read(block, IntBlockSize);
  *value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(blockValue(block)) & 0xffffu));
  return n;
}

int RawTCPport::writeShort(int16_t value) {
  unsigned char block[IntBlockSize];
  fillBlock(block, static_cast<int32_t>(value));  // sign-extended to 32 bits
  return write(block, IntBlockSize);
}

int RawTCPport::readLong(int32_t* value) {
  return readInt(value);
}

int RawTCPport::writeLong(int32_t value) {
  return writeInt(value);
}
