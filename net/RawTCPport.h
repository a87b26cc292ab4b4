// The blocking IPv4 TCP port and its four starters. RawTCPport serves as client end, listening
// end and accepted connection; RawTCPclient connects and RawTCPserver binds and listens while
// they are constructed, and the caller learns the outcome from isAlive(). The Fast variants
// first size the socket buffers (the TCP window). A port owns its descriptor and its address.
#pragma once

#include <cstdint>

#include "IPaddress.h"
#include "RawPort.h"

class RawTCPport : public RawPort {
public:
  RawTCPport(const char* host, int port);      // client end: prints two trace lines
  RawTCPport(int port, int queueSize);         // listening end on the wildcard address
  RawTCPport(IPaddress& peer, int descriptor);  // accepted connection (made by accept)
  ~RawTCPport() override;

  int read(void* buffer, int length) override;
  int write(const void* buffer, int length) override;
  using RawPort::write;
  virtual int writeOOB(const void* buffer, int length);
  virtual int writeDontRoute(const void* buffer, int length);

  int connect();        // 1 on success, -1 on failure
  int bind();           // 0 or -1
  int listen();         // 0 or -1
  RawTCPport* accept();  // new port owned by the caller, or null
  int isAlive() const { return alive; }
  char* getHostName(char* buffer, int size);

  int setOption(int level, int name, const void* value, int length);
  int getOption(int level, int name, void* value, int* length);
  int setReuseAddress(int on);
  int unsupported(int);

  // Socket tuning.
  int setTCPwindowSize(int size);
  int setSendBufSize(int size);
  int setRecvBufSize(int size);
  int getSendBufSize(int* size);
  int getRecvBufSize(int* size);
  int setTCPnoDelay(int on);
  int setTCPfastAck(int on = 1);
  int getTCPmaxSegment();
  int setKeepAlive(int on);
  int setKeepAliveHandler(void (*handler)(int));
  int setDebug(int on);
  int setLinger(int on);

  // One integer per 8-byte block, network order in bytes 0..3.
  int readInt(int32_t* value);
  int writeInt(int32_t value);
  int readShort(int16_t* value);
  int writeShort(int16_t value);
  int readLong(int32_t* value);
  int writeLong(int32_t value);

  int getQueueSize() const { return queueSize; }
  IPaddress& getAddress() { return address; }

protected:
  int queueSize = 5;
  IPaddress address;
  int alive = 0;
};

class RawTCPclient : public RawTCPport {
public:
  RawTCPclient(const char* host, int port);                  // prints its line, then start()
  RawTCPclient(const char* host, int port, int windowSize);  // does not start
  ~RawTCPclient() override;
  void start();
  int connect();
};

class RawTCPserver : public RawTCPport {
public:
  RawTCPserver(int port, int queueSize);                  // start()s
  RawTCPserver(int port, int queueSize, int windowSize);  // does not start
  ~RawTCPserver() override;
  bool start();
  int bind();
  int listen();
  RawTCPport* accept();
};

class FastTCPclient : public RawTCPclient {
public:
  FastTCPclient(const char* host, int port, int windowSize);
  FastTCPclient(const char* host, int port);
  ~FastTCPclient() override;
};

class FastTCPserver : public RawTCPserver {
public:
  FastTCPserver(int port, int windowSize, int queueSize);
  explicit FastTCPserver(int port);
  ~FastTCPserver() override;
};
