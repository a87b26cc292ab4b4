#include "RawPort.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void ErrorReport::setError(int number) {
  lastError = number;
  ++errorCount;
}

const char* ErrorReport::errorString() const {
  // strerror, not a table lookup of our own: numbers outside the C library's table (or in its
  // gaps) then get the library's "Unknown error N" instead of a read past the table.
  return lastError == 0 ? "" : strerror(lastError);
}

RawPort::RawPort() = default;

RawPort::RawPort(int fd) : descriptor(fd) {}

RawPort::~RawPort() {
  if (descriptor >= 0) ::close(descriptor);
}

int RawPort::read(void* buffer, int length) {
  // A negative length would reach the kernel as a huge size_t and let it write past the
  // caller's buffer; refuse it like the kernel refuses other bad arguments.
  if (length < 0) {
    setError(EINVAL);
    return -1;
  }
  ssize_t n = ::read(descriptor, buffer, static_cast<size_t>(length));
  if (n < 0) setError(errno);
  return static_cast<int>(n);
}

int RawPort::write(const void* buffer, int length) {
  if (length < 0) {
    setError(EINVAL);
    return -1;
  }
  ssize_t n = ::write(descriptor, buffer, static_cast<size_t>(length));
  if (n < 0) setError(errno);
  return static_cast<int>(n);
}

int RawPort::write(const char* text) {
  // Through the virtual write, so that a TCP port sends the text with send().
  return write(static_cast<const void*>(text), static_cast<int>(strlen(text)));
}

void RawPort::setDescriptor(int fd) {
  // Handing over the descriptor already held must not close it under the port: keep it.
  if (fd == descriptor) return;
  if (descriptor >= 0) ::close(descriptor);
  descriptor = fd;
}

RawPort* RawPort::duplicate() {
  return new RawPort(::dup(descriptor));
}

FILE* RawPort::openStream(const char* mode) {
  return fdopen(descriptor, mode);
}

void RawPort::releaseStream(FILE* stream) {
  if (stream == nullptr) return;
  // fclose() would close the port's descriptor. Park a duplicate, let fclose() free the stream
  // and close the descriptor, then put the same open socket back under the same number.
  // Single-threaded use only: nothing may take the number in between.
  fflush(stream);
  int fd = fileno(stream);
  int fdFlags = fcntl(fd, F_GETFD);
  int parked = ::dup(fd);
  if (parked < 0) return;  // cannot keep the descriptor safe: leak the stream rather than close it
  fclose(stream);
  ::dup2(parked, fd);
  if (fdFlags >= 0) fcntl(fd, F_SETFD, fdFlags);
  ::close(parked);
}

int RawPort::setNonBlocking() {
  return fcntl(descriptor, F_SETFL, O_NONBLOCK);
}

bool RawPort::hasInput() const {
  if (descriptor < 0) return false;
  pollfd entry{descriptor, POLLIN, 0};
  // Any event answers: a hang-up or an error also makes the next read return at once.
  return ::poll(&entry, 1, 0) > 0 && entry.revents != 0;
}
