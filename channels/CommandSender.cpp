#include "CommandSender.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "RawTCPport.h"

namespace {

constexpr int ListenQueue = 5;

// Copies at most 63 characters and leaves the rest of the 64-byte field as it is (zero).
void putText(char* field, const char* text) {
  if (text == nullptr) return;  // a missing text goes out as an empty one
  size_t length = strnlen(text, CommandRecord::FieldSize - 1);
  memcpy(field, text, length);
}

// A write to a vanished peer must fail with an error instead of ending the whole process.
void ignoreBrokenPipe() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

CommandRecord::CommandRecord(const char* targetText, const char* variableText,
                             const char* valueText) {
  memset(target, 0, sizeof target);
  memset(variable, 0, sizeof variable);
  memset(value, 0, sizeof value);
  putText(target, targetText);
  putText(variable, variableText);
  putText(value, valueText);
}

CommandSender::CommandSender(const char* host, int portNumber, bool serverFallback) {
  ignoreBrokenPipe();
  printf("CommandSender::Connect(%s,%u)\n", host, static_cast<unsigned>(portNumber));
  port = new RawTCPclient(host, portNumber);
  printf("Tried connect\n");
  if (port->isAlive() || !serverFallback) return;

  printf("kill connection and begin Server\n");
  delete port;
  port = nullptr;
  server = new RawTCPserver(portNumber, ListenQueue);
  printf("began server\n");
  // Tells whether the socket exists, not whether it listens.
  printf("server port=%u alive (%s)\n", static_cast<unsigned>(server->getDescriptor()),
         server->isValid() ? "yes" : "no");
  port = server->accept();
  printf("Accept completed\n");
  if (port == nullptr || !port->isAlive()) printf("CommandSender::Connection is not alive!!!\n");
}

CommandSender::CommandSender(RawTCPport* connected) : port(connected) {
  ignoreBrokenPipe();
}

CommandSender::~CommandSender() {
  delete port;
  delete server;
}

int CommandSender::Send(const CommandRecord* record) {
  // The precision keeps the trace inside each 64-byte field even if a record lost its NUL.
  printf("sending command[%.64s][%.64s][%.64s]\n", record->target, record->variable, record->value);

  char buffer[sizeof(CommandRecord)];
  memcpy(buffer, record->target, CommandRecord::FieldSize);
  memcpy(buffer + CommandRecord::FieldSize, record->variable, CommandRecord::FieldSize);
  memcpy(buffer + 2 * CommandRecord::FieldSize, record->value, CommandRecord::FieldSize);

  if (port == nullptr) {
    printf("CommandSender::Send failed\n");
    return 0;
  }
  return port->write(buffer, static_cast<int>(sizeof buffer));
}

bool CommandSender::isAlive() const {
  return port != nullptr && port->isAlive() != 0;
}
