// The four concrete ports: they choose the role of RawTCPport and start it (connect, or bind
// and listen) while they are constructed. The outcome is read from isAlive() afterwards.
#include <cerrno>
#include <cstdio>

#include "RawTCPport.h"

RawTCPclient::RawTCPclient(const char* host, int port) : RawTCPport(host, port) {
  printf("RawTCPclient(%s,%d)\n", host != nullptr ? host : "(null)", port);
  start();
}

RawTCPclient::RawTCPclient(const char* host, int port, int /*windowSize*/) : RawTCPport(host, port) {}

RawTCPclient::~RawTCPclient() = default;

void RawTCPclient::start() {
  if (connect() <= 0) {
    setError(errno);
    perror("RawTCPclient::start() : socket connect failed");
  }
}

int RawTCPclient::connect() {
  return RawTCPport::connect();
}

RawTCPserver::RawTCPserver(int port, int queueSize) : RawTCPport(port, queueSize) {
  start();
}

RawTCPserver::RawTCPserver(int port, int queueSize, int /*windowSize*/) : RawTCPport(port, queueSize) {}

RawTCPserver::~RawTCPserver() = default;

bool RawTCPserver::start() {
  if (bind() < 0) {
    setError(errno);
    perror("RawTCPserver: Bind failed");
    return false;
  }
  // A failed listen has already been reported by RawTCPport::listen.
  return listen() == 0;
}

int RawTCPserver::bind() {
  return RawTCPport::bind();
}

int RawTCPserver::listen() {
  return RawTCPport::listen();
}

RawTCPport* RawTCPserver::accept() {
  return RawTCPport::accept();
}

FastTCPclient::FastTCPclient(const char* host, int port, int windowSize)
    : RawTCPclient(host, port, windowSize) {
  setTCPwindowSize(windowSize);
  setLinger(1);
  start();
}

FastTCPclient::FastTCPclient(const char* host, int port) : RawTCPclient(host, port) {}

FastTCPclient::~FastTCPclient() = default;

FastTCPserver::FastTCPserver(int port, int windowSize, int queueSize)
    : RawTCPserver(port, queueSize, windowSize) {
  setTCPwindowSize(windowSize);
  setLinger(1);
  start();
}

FastTCPserver::FastTCPserver(int port) : RawTCPserver(port, 5) {}

FastTCPserver::~FastTCPserver() = default;
