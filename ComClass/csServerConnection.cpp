/*
 * Puts a connection record into its starting state in place; nothing is allocated and no failure
 * is reported.
 */
#include "ComClass/csServerConnection.h"

#include <cassert>
#include <cstring>

void InitServerConnection(ServerConnectionStruct* record) noexcept {
  assert(record != nullptr);
  record->enable = 1;
  // sizeof counts the NUL: 10 of the 128 bytes are written.
  std::memcpy(record->host_name, SERVER_DEFAULT_HOST_NAME, sizeof SERVER_DEFAULT_HOST_NAME);
  record->portNumber = SERVER_DEFAULT_PORT;
  record->access_timeout = SERVER_DEFAULT_ACCESS_TIMEOUT_MS;
  record->time_to_reopen = SERVER_DEFAULT_TIME_TO_REOPEN_MS;
  record->userName[0] = '\0';
  record->password[0] = '\0';
  record->save_psw = 1;
}
