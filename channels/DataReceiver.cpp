#include "DataReceiver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "RawTCPport.h"

namespace {

constexpr int ListenQueue = 5;
constexpr int CountBytes = 8;
constexpr int TypeBytes = 4;

// The count handed over is a signed 32-bit number and the payload size a signed 32-bit
// number of bytes; anything beyond that cannot be handed over intact.
constexpr int64_t LargestCount = INT32_MAX;
constexpr int64_t LargestPayload = INT32_MAX;

int32_t low32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

inline uint16_t swapped(uint16_t word) { return __builtin_bswap16(word); }
inline uint32_t swapped(uint32_t word) { return __builtin_bswap32(word); }
inline uint64_t swapped(uint64_t word) { return __builtin_bswap64(word); }

// The common element sizes are swapped a whole word at a time: the same bytes end up in the
// same places as with the pairwise swap, but a payload of millions of elements, converted in
// one call at the hand-over, no longer holds up the event loop for milliseconds.
template <typename Word>
void reverseWords(char* data, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    Word word;
    std::memcpy(&word, data + i * static_cast<int64_t>(sizeof word), sizeof word);
    word = swapped(word);
    std::memcpy(data + i * static_cast<int64_t>(sizeof word), &word, sizeof word);
  }
}

}  // namespace

DataReceiver::DataReceiver(const char* host, int portNumber) {
  port = new RawTCPclient(host, portNumber);
  if (!port->isAlive()) {
    delete port;
    port = nullptr;
    // Nobody listens on the data port: take the simulation's call there instead.
    server = new RawTCPserver(portNumber, ListenQueue);
    port = server->accept();
  }
  watchPort();
}

DataReceiver::DataReceiver(const char* host, int portNumber, int windowSize) {
  printf("DataReceiver:: opening(%s,%u) window=%u\n", host, static_cast<unsigned>(portNumber),
         static_cast<unsigned>(windowSize));
  port = new FastTCPclient(host, portNumber, windowSize);
  if (!port->isAlive()) {
    delete port;
    port = nullptr;
    server = new FastTCPserver(portNumber, windowSize, ListenQueue);
    port = server->accept();
    if (port == nullptr || !port->isAlive()) printf("DataReceiver::Connection is NOT ALIVE!!!!\n");
  }
  watchPort();
}

DataReceiver::DataReceiver(RawTCPport* connected) : port(connected) {
  watchPort();
}

DataReceiver::~DataReceiver() {
  printf("delete DataReceiver\n");
  // A unit cut short by the destruction still owns its buffer.
  delete[] payload;
  payload = nullptr;
  if (port != nullptr) {
    selector.removeRead(port);
    delete port;
    port = nullptr;
  }
  delete server;
  server = nullptr;
}

void DataReceiver::watchPort() {
  // Without a port there is nothing to watch; an empty selector never reports readiness, so
  // every receive then returns at once, exactly as a watched null entry would.
  if (port != nullptr) selector.addRead(port);
}

bool DataReceiver::isAlive() const {
  return port != nullptr && port->isValid();
}

int DataReceiver::readField(void* field, int size, const char* failure) {
  // The first read of a call follows the selector's report that bytes are there. A field that
  // completes goes straight on to the next one only when that one's bytes are already there
  // too: a simulation that pauses between two fields must not hold up the event loop, whose
  // timer makes this call, until it sends again.
  if (readInThisCall && !port->hasInput()) return 0;
  readInThisCall = true;
  int n = port->read(static_cast<char*>(field) + received, size - received);
  if (n < 0) {
    perror(failure);
    return -1;
  }
  if (n == 0) return -1;  // the simulation has closed the connection: nothing to say
  received += n;
  return received >= size ? 1 : 0;
}

void DataReceiver::closeConnection() {
  selector.removeRead(port);
  delete port;
  port = nullptr;
  delete[] payload;
  payload = nullptr;
  payloadSize = 0;
  received = 0;
  stage = Idle;
}

char* DataReceiver::receiveNewData(char* nameOut, int* countOut, int* typeOut) {
  if (selector.poll() == 0) return nullptr;
  if (port == nullptr) {
    puts("DataReceiver::receiveNewData(): Not connected.");
    return nullptr;
  }
  readInThisCall = false;

  switch (stage) {
    case Idle:
      stage = Count;
      received = 0;
      payload = nullptr;
      [[fallthrough]];

    case Count: {
      if (readField(&count, CountBytes, "(DataReceiver)  socket returned Error on RecvSize") <= 0)
        return nullptr;
      reverseByteOrder(reinterpret_cast<char*>(&count), 1, CountBytes);
      if (count < 0) {
        printf("DataReceiver: Illegal input data - negative size count %ld!?\nClosing connection.\n",
               static_cast<long>(low32(count)));
        closeConnection();
        return nullptr;
      }
      if (count > LargestCount) {
        printf("DataReceiver: Illegal input data - array of %lld elements is too large!?\n"
               "Closing connection.\n",
               static_cast<long long>(count));
        closeConnection();
        return nullptr;
      }
      stage = Type;
      received = 0;
      [[fallthrough]];
    }

    case Type: {
      if (readField(&typeCode, TypeBytes, "(DataReceiver)  socket returned Error on RcvType") <= 0)
        return nullptr;
      reverseByteOrder(reinterpret_cast<char*>(&typeCode), 1, TypeBytes);
      int size = elementSize(typeCode);
      int64_t bytes = count * size;  // count <= 2^31 - 1 and size <= 8: no overflow
      if (bytes > LargestPayload) {
        printf("DataReceiver: Illegal input data - array of %lld elements of %d bytes is too large!?\n"
               "Closing connection.\n",
               static_cast<long long>(count), size);
        closeConnection();
        return nullptr;
      }
      payloadSize = static_cast<int>(bytes);
      // Even an empty payload gets a buffer: the caller tells a finished array by a non-null result.
      payload = new (std::nothrow) char[payloadSize > 0 ? payloadSize : 1];
      if (payload == nullptr) {
        printf("DataReceiver: Cannot allocate %d bytes for an array of %lld elements!?\n"
               "Closing connection.\n",
               payloadSize, static_cast<long long>(count));
        closeConnection();
        return nullptr;
      }
      stage = Name;
      received = 0;
      [[fallthrough]];
    }

    case Name:
      if (readField(name, NameSize, "(DataReceiver)  socket returned Error on RecvName") <= 0)
        return nullptr;
      stage = Payload;
      received = 0;
      [[fallthrough]];

    case Payload:
      // An empty payload is complete the moment it begins: asking for 0 bytes would read nothing
      // but could wait for the next unit's first byte.
      if (received < payloadSize &&
          readField(payload, payloadSize, "(DataReceiver) Socket returned Error on RecvData") <= 0)
        return nullptr;
      return handOver(nameOut, countOut, typeOut);
  }
  return nullptr;
}

char* DataReceiver::handOver(char* nameOut, int* countOut, int* typeOut) {
  stage = Idle;
  received = 0;
  *typeOut = localType(typeCode);
  *countOut = low32(count);

  // The name field may lack its NUL; the caller then gets its first 63 characters, so no more
  // than the field's 64 bytes are ever written into the caller's buffer.
  size_t length = strnlen(name, NameSize);
  if (length == static_cast<size_t>(NameSize)) length = NameSize - 1;
  memcpy(nameOut, name, length);
  nameOut[length] = '\0';

  reverseByteOrder(payload, static_cast<int64_t>(*countOut), localElementSize(*typeOut));
  char* finished = payload;
  payload = nullptr;
  return finished;
}

int DataReceiver::elementSize(int wireType) {
  switch (wireType) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 4;
    case 5: return 8;
    default: return 0;
  }
}

int DataReceiver::localType(int wireType) {
  return (wireType >= 0 && wireType <= 5) ? wireType : -1;
}

int DataReceiver::localElementSize(int localTypeCode) {
  // Local and wire codes coincide for the defined types, and -1 has no size.
  return elementSize(localTypeCode);
}

bool DataReceiver::reverseByteOrder(char* data, int64_t count, int size) {
  if (size <= 1) return false;
  switch (size) {
    case 2: reverseWords<uint16_t>(data, count); return true;
    case 4: reverseWords<uint32_t>(data, count); return true;
    case 8: reverseWords<uint64_t>(data, count); return true;
    default: break;
  }
  for (int64_t i = 0; i < count; ++i) {
    char* element = data + i * size;
    for (int low = 0, high = size - 1; low < high; ++low, --high) {
      char byte = element[low];
      element[low] = element[high];
      element[high] = byte;
    }
  }
  return true;
}
