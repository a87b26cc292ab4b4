// An IPv4 end point: socket address, port and host name. Either form can be set; the other
// is found through the resolver the first time it is asked for, then kept (lazy look-up).
// A failed forward look-up leaves errno in the address's own error record.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "RawPort.h"

struct hostent;

class IPaddress : public ErrorReport {
public:
  enum Flags { NameValid = 1, AddressValid = 2 };
  static constexpr int HostNameSize = 64;  // 63 characters and the NUL

  IPaddress();
  IPaddress(const char* host, int port);
  explicit IPaddress(int port);
  explicit IPaddress(const sockaddr_in* address);
  IPaddress(IPaddress& other);
  IPaddress& operator=(IPaddress& other);

  // Names longer than 63 characters are cut to their first 63.
  void setAddress(const char* host, int port);
  // Copies at most 16 bytes, whatever len says.
  void setSockAddr(const sockaddr* address, int len);
  void setAnyAddress(int port);
  void copyFrom(IPaddress& other);

  sockaddr* getSockAddr();
  sockaddr_in* getSockAddrIn();
  int getSockAddrLen();
  char* getHostName(char* buffer, int length);
  char* getHostName(char* buffer);  // buffer must hold 64 bytes
  int getPort();

  int getFlags() const { return flags; }
  const hostent* getHostEntry() const { return hostEntry; }

  void resolveAddress();
  void resolveName();

private:
  void storeName(const char* name);

  sockaddr_in sockAddr;
  int sockAddrLen = 0;
  int port = 0;
  const hostent* hostEntry = nullptr;
  char hostName[HostNameSize];
  int flags = 0;
};
