// The viewer's end of the command connection: fixed 192-byte steering records, three
// NUL-terminated texts of at most 63 characters, nothing read back. The sender owns its ports.
#pragma once

class RawTCPport;
class RawTCPserver;

struct CommandRecord {
  static constexpr int FieldSize = 64;
  // Texts longer than 63 characters are cut to 63; the rest of every field is zero.
  CommandRecord(const char* target, const char* variable, const char* value);

  char target[FieldSize];
  char variable[FieldSize];
  char value[FieldSize];
};
static_assert(sizeof(CommandRecord) == 192, "a command record is 192 bytes on the wire");

class CommandSender {
public:
  CommandSender(const char* host, int port, bool serverFallback);
  explicit CommandSender(RawTCPport* port);
  ~CommandSender();
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;

  int Send(const CommandRecord* record);
  bool isAlive() const;

private:
  RawTCPport* port = nullptr;
  RawTCPserver* server = nullptr;
};
