// The viewer's end of the data connection. It reassembles NamedArray units (count, type code,
// 64-byte name, payload; all big-endian) from the stream, one read per field per call and never
// a read that waits, and hands a finished array over in host byte order. The receiver owns its
// ports and the payload in progress; a handed-over payload belongs to the caller (release it
// with delete[]).
#pragma once

#include <cstdint>

#include "PortSelector.h"

class RawTCPport;
class RawTCPserver;

class DataReceiver {
public:
  enum Stage { Idle = 0, Count = 1, Type = 2, Name = 3, Payload = 4 };
  static constexpr int NameSize = 64;

  DataReceiver(const char* host, int port);
  DataReceiver(const char* host, int port, int windowSize);
  explicit DataReceiver(RawTCPport* connected);
  ~DataReceiver();
  DataReceiver(const DataReceiver&) = delete;
  DataReceiver& operator=(const DataReceiver&) = delete;

  // Continues the unit in progress; returns the finished payload or null. The outputs are
  // written only when a payload is returned; name must hold at least 64 bytes.
  char* receiveNewData(char* name, int* count, int* typeCode);
  char* receiveNewData(char* name, int& count, int& typeCode) {
    return receiveNewData(name, &count, &typeCode);
  }

  bool isAlive() const;

  static int elementSize(int wireType);
  static int localType(int wireType);
  static int localElementSize(int localType);
  static bool reverseByteOrder(char* data, int64_t count, int size);

  int getStage() const { return stage; }

private:
  void watchPort();
  // One read into the current field: 1 when the field is complete, 0 when bytes are still
  // missing, -1 on a failed read (reported) or at the end of the stream. A field that follows
  // another in the same call is read only when its bytes are already there (0 otherwise).
  int readField(void* field, int size, const char* failure);
  char* handOver(char* name, int* count, int* typeCode);
  void closeConnection();

  char* payload = nullptr;
  int payloadSize = 0;
  int received = 0;
  int32_t typeCode = 0;
  int64_t count = 0;
  char name[NameSize] = {};
  RawTCPport* port = nullptr;
  RawTCPserver* server = nullptr;
  PortSelector selector;
  int stage = Idle;
  bool readInThisCall = false;
};
