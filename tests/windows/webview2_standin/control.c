// The control connection: the test listens on loopback and the stand-in connects once, at the
// first loader call, then reads one command per line on a thread of its own. The thread only
// splits lines; commands are carried out on the UI thread (delivery.c).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdlib.h>
#include <string.h>

#include "standin.h"

static volatile LONG g_connect_once = 0;

static void record_control(const char* state, const char* address, long long error) {
  Line line;
  line_begin(&line);
  line_text(&line, "control", state);
  if (address) line_text(&line, "address", address);
  if (error) line_number(&line, "error", error);
  line_write(&line);
}

static DWORD WINAPI read_commands(LPVOID parameter) {
  SOCKET connection = (SOCKET)(ULONG_PTR)parameter;
  size_t capacity = 4096;
  size_t length = 0;
  char* buffer = malloc(capacity);
  for (;;) {
    if (!buffer) break;
    if (capacity - length < 1024) {
      char* grown = realloc(buffer, capacity * 2);
      if (!grown) break;
      buffer = grown;
      capacity *= 2;
    }
    const int got = recv(connection, buffer + length, (int)(capacity - length - 1), 0);
    if (got <= 0) {
      record_control("closed", NULL, got < 0 ? WSAGetLastError() : 0);
      break;
    }
    length += (size_t)got;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
      if (buffer[i] != '\n') continue;
      const size_t size = i - start;
      char* command = malloc(size + 1);
      if (command) {
        memcpy(command, buffer + start, size);
        command[size] = '\0';
        // An empty line (or a lone carriage return) carries nothing.
        if (size > 0 && !(size == 1 && command[0] == '\r')) {
          command_received(command);
        } else {
          free(command);
        }
      }
      start = i + 1;
    }
    memmove(buffer, buffer + start, length - start);
    length -= start;
  }
  free(buffer);
  closesocket(connection);
  return 0;
}

void control_connect(void) {
  if (InterlockedExchange(&g_connect_once, 1)) return;
  char address[64];
  const DWORD length = GetEnvironmentVariableA("TD_WEBVIEW2_STANDIN_CONTROL", address, sizeof(address));
  if (length == 0 || length >= sizeof(address)) return;
  char* colon = strrchr(address, ':');
  if (!colon) {
    record_control("failed", address, 0);
    return;
  }
  *colon = '\0';
  const unsigned long port = strtoul(colon + 1, NULL, 10);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    *colon = ':';
    record_control("failed", address, WSAGetLastError());
    return;
  }
  struct sockaddr_in target = {0};
  target.sin_family = AF_INET;
  target.sin_port = htons((u_short)port);
  const int parsed = inet_pton(AF_INET, address, &target.sin_addr);
  *colon = ':';
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (parsed != 1 || connection == INVALID_SOCKET ||
      connect(connection, (struct sockaddr*)&target, sizeof(target)) != 0) {
    record_control("failed", address, WSAGetLastError());
    if (connection != INVALID_SOCKET) closesocket(connection);
    return;
  }
  // Connected before the loader call returns: the test knows the stand-in is there once this line
  // is in the record, and a command sent from then on is not missed.
  record_control("connected", address, 0);
  HANDLE thread = CreateThread(NULL, 0, read_commands, (LPVOID)(ULONG_PTR)connection, 0, NULL);
  if (thread) {
    CloseHandle(thread);
  } else {
    record_control("failed", address, GetLastError());
    closesocket(connection);
  }
}
