// The root of the socket transport: the error record that every port and address carries,
// and the raw port, which owns one operating-system descriptor and closes it when the
// descriptor is replaced or the port is destroyed. Each transfer is exactly one system call.
#pragma once

#include <cstdio>

class ErrorReport {
public:
  ErrorReport() = default;

  // Records an error number (callers pass errno right after the failed call).
  void setError(int number);
  // "" when no error is recorded (lastError 0), else the C library's text for lastError.
  const char* errorString() const;

  int lastError = 0;
  int errorCount = 0;
};

class RawPort : public ErrorReport {
public:
  RawPort();
  explicit RawPort(int descriptor);
  virtual ~RawPort();
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  virtual int read(void* buffer, int length);
  virtual int write(const void* buffer, int length);
  virtual int write(const char* text);

  void setDescriptor(int descriptor);
  int getDescriptor() const { return descriptor; }
  bool isValid() const { return descriptor >= 0; }

  // A new plain port around dup() of the descriptor; the caller owns it.
  RawPort* duplicate();
  // A stdio stream on the port's own descriptor; the port still owns (and closes) the
  // descriptor, so release the stream with releaseStream(), never with fclose().
  FILE* openStream(const char* mode);
  static void releaseStream(FILE* stream);
  // The descriptor's status flags become O_NONBLOCK alone.
  int setNonBlocking();
  // Whether a read would return at once (bytes waiting, the end of the stream, or an error to
  // report), tested without waiting. Unlike a select() set it takes any descriptor number.
  bool hasInput() const;

protected:
  int descriptor = -1;
};
