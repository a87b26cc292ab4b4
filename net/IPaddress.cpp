/*
 * Holds an IPv4 socket address and a host name, each marked valid by its own flag bit. A getter
 * asking for the form that is not valid fills it first through resolveAddress (gethostbyname) or
 * resolveName (gethostbyaddr). Each setter leaves only the form it set valid, so the other form is
 * looked up again when next asked for. Copying carries over the socket address alone.
 */
#include "IPaddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {
constexpr int SockAddrSize = static_cast<int>(sizeof(sockaddr_in));  // 16
}

IPaddress::IPaddress() {
  memset(&sockAddr, 0, sizeof sockAddr);
  hostName[0] = '\0';
}

IPaddress::IPaddress(const char* host, int portNumber) : IPaddress() {
  setAddress(host, portNumber);
}

IPaddress::IPaddress(int portNumber) : IPaddress() {
  setAnyAddress(portNumber);
}

IPaddress::IPaddress(const sockaddr_in* address) : IPaddress() {
  setSockAddr(reinterpret_cast<const sockaddr*>(address), SockAddrSize);
}

// Takes only the other's socket address, through getSockAddr, which resolves it first if needed;
// the name is looked up again on demand.
IPaddress::IPaddress(IPaddress& other) : IPaddress() {
  copyFrom(other);
}

IPaddress& IPaddress::operator=(IPaddress& other) {
  if (&other != this) copyFrom(other);
  return *this;
}

void IPaddress::storeName(const char* name) {
  // The field holds 63 characters and the NUL; a longer name is cut to its first 63.
  size_t n = std::min(strlen(name), static_cast<size_t>(HostNameSize - 1));
  memmove(hostName, name, n);
  hostName[n] = '\0';
}

// Stores the name and port only; the socket address is built from them on first use. A null host
// keeps the previous name.
void IPaddress::setAddress(const char* host, int portNumber) {
  flags = NameValid;
  if (host == nullptr)
    std::cerr << "IPaddress::setAddress(): Error! Null Host name." << std::endl;
  else
    storeName(host);
  port = portNumber;
}

void IPaddress::setSockAddr(const sockaddr* address, int len) {
  flags = AddressValid;
  // sockAddr has room for 16 bytes: copy no more, and keep the stored length in step with
  // what was copied so that connect() never reads past the field.
  int n = std::clamp(len, 0, SockAddrSize);
  // A null address leaves the old bytes in place, but the length still becomes n.
  if (address != nullptr && n > 0) memmove(&sockAddr, address, static_cast<size_t>(n));
  sockAddrLen = n;
}

void IPaddress::setAnyAddress(int portNumber) {
  port = portNumber;
  memset(&sockAddr, 0, sizeof sockAddr);
  sockAddr.sin_family = AF_INET;
  // The port is cut to 16 bits: 70000 becomes 4464.
  sockAddr.sin_port = htons(static_cast<uint16_t>(portNumber & 0xffff));
  sockAddr.sin_addr.s_addr = htonl(INADDR_ANY);
  hostName[0] = '\0';
  sockAddrLen = SockAddrSize;
  flags = AddressValid;
}

void IPaddress::copyFrom(IPaddress& other) {
  setSockAddr(other.getSockAddr(), SockAddrSize);
}

sockaddr* IPaddress::getSockAddr() {
  return reinterpret_cast<sockaddr*>(getSockAddrIn());
}

sockaddr_in* IPaddress::getSockAddrIn() {
  if (!(flags & AddressValid)) resolveAddress();
  return &sockAddr;
}

int IPaddress::getSockAddrLen() {
  if (!(flags & AddressValid)) resolveAddress();
  return sockAddrLen;
}

char* IPaddress::getHostName(char* buffer, int length) {
  if (!(flags & NameValid)) resolveName();
  if (length > 0) strncpy(buffer, hostName, static_cast<size_t>(length));
  return buffer;
}

char* IPaddress::getHostName(char* buffer) {
  if (!(flags & NameValid)) resolveName();
  strcpy(buffer, hostName);
  return buffer;
}

int IPaddress::getPort() {
  // With only the address valid, the port is taken from the socket address during resolveName.
  if (!(flags & NameValid)) resolveName();
  return port;
}

// On success it takes the first listed address, at most 4 bytes of it. On failure it records
// errno, empties the name and clears the address flag.
void IPaddress::resolveAddress() {
  memset(&sockAddr, 0, sizeof sockAddr);
  hostEntry = gethostbyname(hostName);
  if (hostEntry != nullptr) {
    sockAddr.sin_family = AF_INET;
    sockAddr.sin_port = htons(static_cast<uint16_t>(port & 0xffff));
    size_t n = std::min(static_cast<size_t>(std::max(hostEntry->h_length, 0)), sizeof sockAddr.sin_addr);
    if (hostEntry->h_addr_list[0] != nullptr) memcpy(&sockAddr.sin_addr, hostEntry->h_addr_list[0], n);
    sockAddrLen = SockAddrSize;
    flags |= AddressValid;
  } else {
    setError(errno);
    hostName[0] = '\0';
    flags &= ~AddressValid;
  }
}

void IPaddress::resolveName() {
  port = ntohs(sockAddr.sin_port);
  hostEntry = gethostbyaddr(&sockAddr.sin_addr, sizeof sockAddr.sin_addr, AF_INET);
  if (hostEntry != nullptr && hostEntry->h_name != nullptr)
    storeName(hostEntry->h_name);
  else
    hostName[0] = '\0';
  // Set even when the reverse look-up fails, so the empty name is kept rather than looked up
  // again.
  flags |= NameValid;
}
