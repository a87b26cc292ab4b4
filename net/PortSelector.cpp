#include "PortSelector.h"

#include <sys/select.h>

#include "RawPort.h"

PortList::Node::Node(RawPort* it, Node* nx, Node* pv) : item(it), next(nx), prev(pv) {
  if (next != nullptr) next->prev = this;
  if (prev != nullptr) prev->next = this;
}

PortList::Node::~Node() {
  if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
}

PortList::~PortList() {
  while (head != nullptr) {
    Node* following = head->next;
    delete head;
    head = following;
  }
}

void PortList::insert(RawPort* item) {
  head = new Node(item, head, nullptr);
}

void PortList::remove(RawPort* item) {
  Node* node = head;
  while (node != nullptr) {
    Node* following = node->next;
    if (node->item == item) {
      // A walk in progress goes on with the item after the removed one.
      if (cursor == node) cursor = following;
      if (head == node) head = following;
      delete node;
    }
    node = following;
  }
}

void PortList::reset() {
  cursor = head;
}

RawPort* PortList::next() {
  if (cursor == nullptr) return nullptr;
  RawPort* item = cursor->item;
  cursor = cursor->next;
  return item;
}

void PortSelector::addRead(RawPort* port) { readPorts.insert(port); }
void PortSelector::addWrite(RawPort* port) { writePorts.insert(port); }
void PortSelector::addExcept(RawPort* port) { exceptPorts.insert(port); }

void PortSelector::addAll(RawPort* port) {
  readPorts.insert(port);
  writePorts.insert(port);
  exceptPorts.insert(port);
}

void PortSelector::removeRead(RawPort* port) { readPorts.remove(port); }
void PortSelector::removeWrite(RawPort* port) { writePorts.remove(port); }
void PortSelector::removeExcept(RawPort* port) { exceptPorts.remove(port); }

void PortSelector::removeAll(RawPort* port) {
  readPorts.remove(port);
  writePorts.remove(port);
  exceptPorts.remove(port);
}

void PortSelector::setTimeoutSec(int seconds) {
  timeout.tv_sec = seconds;
  useTimeout = 1;
}

void PortSelector::setTimeoutUsec(int microseconds) {
  timeout.tv_usec = microseconds;
  useTimeout = 1;
}

void PortSelector::setTimeout(int seconds, int microseconds) {
  timeout.tv_sec = seconds;
  timeout.tv_usec = microseconds;
  useTimeout = 1;
}

void PortSelector::setTimeoutValue(int seconds, int microseconds) {
  timeout.tv_sec = seconds;
  timeout.tv_usec = microseconds;
}

void PortSelector::setUseTimeout(int flag) {
  useTimeout = flag;
}

namespace {

bool inSetRange(int fd) {
  return fd >= 0 && fd < FD_SETSIZE;
}

// Sets the bit of every port of the list in set; a null port ends the walk. Descriptors that
// an fd_set cannot hold (negative, or FD_SETSIZE and above) are left out rather than written
// past the set. Returns the highest descriptor set, or highest unchanged.
int watch(PortList& list, fd_set& set, int highest) {
  list.reset();
  while (RawPort* port = list.next()) {
    int fd = port->getDescriptor();
    if (!inSetRange(fd)) continue;
    FD_SET(fd, &set);
    if (fd > highest) highest = fd;
  }
  return highest;
}

RawPort* firstIn(PortList& list, fd_set& set) {
  list.reset();
  while (RawPort* port = list.next()) {
    int fd = port->getDescriptor();
    if (inSetRange(fd) && FD_ISSET(fd, &set)) return port;
  }
  return nullptr;
}

}  // namespace

int PortSelector::poll() {
  maxDescriptor = FD_SETSIZE;
  fd_set readSet, writeSet, exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&exceptSet);
  watch(writePorts, writeSet, 0);
  watch(readPorts, readSet, 0);
  watch(exceptPorts, exceptSet, 0);
  // A zero time value: poll runs inside the event loop's timer and must never wait.
  timeval now{0, 0};
  int n = select(maxDescriptor, &readSet, &writeSet, &exceptSet, &now);
  return n > 0 ? n : 0;
}

RawPort* PortSelector::nextReady() {
  maxDescriptor = 0;
  fd_set readSet, writeSet, exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&exceptSet);
  maxDescriptor = watch(writePorts, writeSet, maxDescriptor);
  maxDescriptor = watch(readPorts, readSet, maxDescriptor);
  maxDescriptor = watch(exceptPorts, exceptSet, maxDescriptor);
  maxDescriptor += 1;
  // The selector's own timeout record goes to select, which leaves the time not waited in it:
  // that remainder is the limit of the next call until a setter stores a new value.
  int n = select(maxDescriptor, &readSet, &writeSet, &exceptSet, useTimeout ? &timeout : nullptr);
  if (n <= 0) return nullptr;
  // Exceptional conditions win over readability, readability over writability.
  if (RawPort* port = firstIn(exceptPorts, exceptSet)) return port;
  if (RawPort* port = firstIn(readPorts, readSet)) return port;
  return firstIn(writePorts, writeSet);
}
