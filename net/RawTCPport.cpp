/*
 * Implements RawTCPport over blocking IPv4 stream sockets. Each constructor builds the address and
 * descriptor for one role, then connect, bind, listen and accept drive it and set alive on
 * success. Each transfer is a single recv or send, and a failure records errno through setError.
 * The set-up calls also print a line to standard error, while KeepErrno keeps errno intact for the
 * caller's later perror. accept returns a new heap port for the peer, which the caller owns.
 */
#include "RawTCPport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace {
// Used as the address length for bind and accept, so those calls handle only sockaddr_in.
constexpr int SockAddrSize = static_cast<int>(sizeof(sockaddr_in));  // 16

// The callers' perror() reports after ours must see the errno of the failed call, not
// whatever writing our own lines may leave behind.
class KeepErrno {
public:
  KeepErrno() : saved(errno) {}
  ~KeepErrno() { errno = saved; }

private:
  int saved;
};
}  // namespace

// Only creates the socket and sets SO_REUSEADDR; the connection itself waits for a later
// connect().
RawTCPport::RawTCPport(const char* host, int port) {
  queueSize = 5;
  address.setAddress(host, port);
  printf("Set address at %s:%d\n", host != nullptr ? host : "(null)", port);
  setDescriptor(::socket(AF_INET, SOCK_STREAM, 0));
  setReuseAddress(1);
  printf("SOCK: %d\n", descriptor);
}

// The queue size is kept for listen() as its backlog, and bind() later uses the wildcard address
// on this port.
RawTCPport::RawTCPport(int port, int queue) {
  queueSize = queue;
  address.setAnyAddress(port);
  setDescriptor(::socket(AF_INET, SOCK_STREAM, 0));
  setReuseAddress(1);
}

// An accepted connection is never put into listening; its queue size keeps the default 5.
RawTCPport::RawTCPport(IPaddress& peer, int fd) : address(peer) {
  setDescriptor(fd);
  setReuseAddress(1);
  alive = 1;
}

RawTCPport::~RawTCPport() = default;

int RawTCPport::read(void* buffer, int length) {
  // A negative length would reach the kernel as a huge size_t: refuse it.
  if (length < 0) {
    setError(EINVAL);
    return -1;
  }
  // A return of 0 means the peer closed the stream; that is not an error, so lastError is left
  // unchanged.
  ssize_t n = ::recv(descriptor, buffer, static_cast<size_t>(length), 0);
  if (n < 0) setError(errno);
  return static_cast<int>(n);
}

namespace {
// Shared by the three writers, which differ only in the send flags; a negative length is refused
// as in read.
int sendWith(RawTCPport& port, int fd, const void* buffer, int length, int flags) {
  if (length < 0) {
    port.setError(EINVAL);
    return -1;
  }
  ssize_t n = ::send(fd, buffer, static_cast<size_t>(length), flags);
  if (n < 0) port.setError(errno);
  return static_cast<int>(n);
}
}  // namespace

int RawTCPport::write(const void* buffer, int length) {
  return sendWith(*this, descriptor, buffer, length, 0);
}

int RawTCPport::writeOOB(const void* buffer, int length) {
  return sendWith(*this, descriptor, buffer, length, MSG_OOB);
}

int RawTCPport::writeDontRoute(const void* buffer, int length) {
  return sendWith(*this, descriptor, buffer, length, MSG_DONTROUTE);
}

int RawTCPport::connect() {
  // The length first: asking for it makes the look-up when the address is not known yet.
  int length = address.getSockAddrLen();
  sockaddr* target = address.getSockAddr();
  if (::connect(descriptor, target, static_cast<socklen_t>(length)) < 0) {
    setError(errno);
    KeepErrno keep;
    std::cerr << "class RawTCPport: connection failed because:" << errorString() << std::endl;
    std::cerr << "connect:: failed" << std::endl;
    // Clearing alive lets isAlive() report the failed attempt, even on a port that was alive
    // before.
    alive = 0;
    return -1;
  }
  alive = 1;
  return 1;
}

int RawTCPport::bind() {
  if (::bind(descriptor, address.getSockAddr(), SockAddrSize) < 0) {
    setError(errno);
    KeepErrno keep;
    std::cerr << "class RawTCPserver: bind() failed because:" << errorString() << std::endl;
    return -1;
  }
  return 0;
}

int RawTCPport::listen() {
  if (::listen(descriptor, queueSize) < 0) {
    setError(errno);
    KeepErrno keep;
    std::cerr << "class RawTCPserver: listen() failed because:" << errorString() << std::endl;
    return -1;
  }
  alive = 1;
  return 0;
}

RawTCPport* RawTCPport::accept() {
  sockaddr_in peer{};
  // accept treats this as in and out: the buffer size going in, the peer's address size coming
  // back.
  socklen_t length = SockAddrSize;
  int fd = ::accept(descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
  if (fd < 0) {
    setError(errno);
    KeepErrno keep;
    std::cerr << "class RawTCPserver: accept() failed because:" << errorString() << std::endl;
    return nullptr;
  }
  IPaddress peerAddress(&peer);
  char name[128];
  peerAddress.getHostName(name, sizeof name);
  // Terminated by hand so that printf stops inside the buffer even if getHostName filled all of
  // it.
  name[sizeof name - 1] = '\0';
  printf("Accepted connection from %s\n", name);
  return new RawTCPport(peerAddress, fd);
}

char* RawTCPport::getHostName(char* buffer, int size) {
  return address.getHostName(buffer, size);
}

int RawTCPport::setOption(int level, int name, const void* value, int length) {
  // Returns setsockopt's result directly; unlike read and write, a failure here is not recorded
  // through setError.
  return ::setsockopt(descriptor, level, name, value, static_cast<socklen_t>(length));
}

int RawTCPport::getOption(int level, int name, void* value, int* length) {
  socklen_t len = static_cast<socklen_t>(*length);
  int result = ::getsockopt(descriptor, level, name, value, &len);
  *length = static_cast<int>(len);
  return result;
}

int RawTCPport::setReuseAddress(int on) {
  return setOption(SOL_SOCKET, SO_REUSEADDR, &on, 4);
}

// Ignores its argument and reports failure with -1 without recording an error.
int RawTCPport::unsupported(int) {
  return -1;
}
