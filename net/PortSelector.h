// Tests a set of ports for readiness with select(). poll() never waits; nextReady() waits up
// to the stored timeout (or without limit) and answers the first ready port. The selector holds
// its ports by pointer and owns none: remove a port before destroying it.
#pragma once

#include <sys/time.h>

class RawPort;

class PortList {
public:
  struct Node {
    Node(RawPort* item, Node* next, Node* prev);
    ~Node();
    RawPort* item;
    Node* next;
    Node* prev;
  };

  PortList() = default;
  ~PortList();
  PortList(const PortList&) = delete;
  PortList& operator=(const PortList&) = delete;

  void insert(RawPort* item);  // at the head
  void remove(RawPort* item);  // every node holding item
  void reset();
  RawPort* next();  // null at the end (and for a null item)

private:
  Node* head = nullptr;
  Node* cursor = nullptr;
};

class PortSelector {
public:
  PortSelector() = default;
  ~PortSelector() = default;
  PortSelector(const PortSelector&) = delete;
  PortSelector& operator=(const PortSelector&) = delete;

  void addRead(RawPort* port);
  void addWrite(RawPort* port);
  void addExcept(RawPort* port);
  void addAll(RawPort* port);
  void removeRead(RawPort* port);
  void removeWrite(RawPort* port);
  void removeExcept(RawPort* port);
  void removeAll(RawPort* port);

  void setTimeoutSec(int seconds);
  void setTimeoutUsec(int microseconds);
  void setTimeout(int seconds, int microseconds);
  void setTimeoutValue(int seconds, int microseconds);
  void setUseTimeout(int flag);

  // Ports whose descriptor lies outside 0..1023 are left out of the sets.
  int poll();
  RawPort* nextReady();

  const timeval& getTimeout() const { return timeout; }
  int getMaxDescriptor() const { return maxDescriptor; }
  int getUseTimeout() const { return useTimeout; }

private:
  // Destroyed in reverse order: exceptPorts, writePorts, readPorts.
  PortList readPorts;
  PortList writePorts;
  PortList exceptPorts;
  timeval timeout{0, 0};
  int maxDescriptor = 0;
  int useTimeout = 1;
};
