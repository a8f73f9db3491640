// ServerConnectionStruct: the description of one outgoing connection (a gateway, a server plug or a
// target server). The plug keeps one per server link and hands its address to the transport
// library, which copies it; the record crosses the library boundary, so its layout is fixed:
// 248 bytes, little-endian, no padding. User name and password are held scrambled (XorBase64Text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr size_t SERVER_HOST_NAME_SIZE = 128;
inline constexpr size_t SERVER_USER_NAME_SIZE = 65;  // the scrambled form of up to 32 characters
inline constexpr size_t SERVER_PASSWORD_SIZE = 35;   // the scrambled form of up to 24 characters

// Defaults of InitServerConnection.
inline constexpr char SERVER_DEFAULT_HOST_NAME[] = "localhost";
inline constexpr int32_t SERVER_DEFAULT_PORT = 2500;
inline constexpr int32_t SERVER_DEFAULT_ACCESS_TIMEOUT_MS = 10000;
inline constexpr int32_t SERVER_DEFAULT_TIME_TO_REOPEN_MS = 15000;

struct ServerConnectionStruct {
  int32_t enable;                         // 1: the link is marked usable (not tested to connect)
  char host_name[SERVER_HOST_NAME_SIZE];  // NUL-terminated host name or dotted IPv4 address
  int32_t portNumber;                     // TCP port; the library uses its low 16 bits
  int32_t access_timeout;                 // ms that a synchronous call waits for its reply
  int32_t time_to_reopen;                 // ms; edited and validated, not used to connect
  char userName[SERVER_USER_NAME_SIZE];   // NUL-terminated, scrambled
  char password[SERVER_PASSWORD_SIZE];    // NUL-terminated, scrambled
  int32_t save_psw;                       // nonzero: credentials are written to the links file
};

static_assert(std::is_trivially_copyable_v<ServerConnectionStruct> &&
              std::is_standard_layout_v<ServerConnectionStruct>);
static_assert(sizeof(ServerConnectionStruct) == 248);
static_assert(offsetof(ServerConnectionStruct, enable) == 0);
static_assert(offsetof(ServerConnectionStruct, host_name) == 4);
static_assert(offsetof(ServerConnectionStruct, portNumber) == 132);
static_assert(offsetof(ServerConnectionStruct, access_timeout) == 136);
static_assert(offsetof(ServerConnectionStruct, time_to_reopen) == 140);
static_assert(offsetof(ServerConnectionStruct, userName) == 144);
static_assert(offsetof(ServerConnectionStruct, password) == 209);
static_assert(offsetof(ServerConnectionStruct, save_psw) == 244);

// Sets exactly the defaults: enable 1, host_name "localhost", portNumber 2500, access_timeout
// 10000, time_to_reopen 15000, empty userName and password (first byte 0), save_psw 1. Every other
// byte is left as it is: create records zeroed (ServerConnectionStruct record{}).
void InitServerConnection(ServerConnectionStruct* record) noexcept;
