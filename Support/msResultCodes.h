// The result codes of the transport layers, each defined once under one name: the messages manager
// (MM_), the socket threads (SOCK_), the packs, the framing and the remote commands (ERR_), and the
// transport library (RLX_). A code is the id of its message in the string table (the text named
// beside it is the English part); 0 is success. Both modules (the program and the transport
// library) use these names, and the library's interface header includes them.
#pragma once

#include <cstdint>

// Messages manager.
inline constexpr int32_t MM_NOT_PROCESSED = 15401;    // "Message not processed": ret_code of a new block
inline constexpr int32_t MM_NO_MESSAGE = 15402;       // "No avalilable message": a null block given back
inline constexpr int32_t MM_NO_SUCH_MESSAGE = 15403;  // "Specified message does not exist"
inline constexpr int32_t MM_SEND_FAILED = 15404;      // "Fail sending message": no block, or no wake-up
inline constexpr int32_t MM_RELEASED_TWICE = 15405;   // "Message released twice"
inline constexpr int32_t MM_MANAGE_FAILED = 15406;    // "Fail to manage message"
inline constexpr int32_t MM_BAD_PRIORITY = 15411;     // "Message priority not supported"

// Packs, framing and remote commands.
inline constexpr int32_t ERR_COMMAND_NOT_PROCESSED = 20004;  // "Communication command not processed"
inline constexpr int32_t ERR_INVALID_PARAMETERS = 20006;     // "Invalid configuration parameters"
inline constexpr int32_t ERR_INVALID_DATA_BLOCK = 20223;     // "Invalid data block size": a header fails

// Socket threads.
inline constexpr int32_t SOCK_SYNC_TIMEOUT = 20002;         // "syncronous event timeout"
inline constexpr int32_t SOCK_GENERIC_ERROR = 20050;        // "Generic socket error"
inline constexpr int32_t SOCK_INVALID_BASE = 20051;         // slot outside 0 to 49, or no slot for an event
inline constexpr int32_t SOCK_CREATE_FAILED = 20052;        // "Fail to create socket"
inline constexpr int32_t SOCK_BASE_EMPTY = 20053;           // slot without socket
inline constexpr int32_t SOCK_NO_BASE = 20054;              // no free slot, or the wait table is full
inline constexpr int32_t SOCK_MANAGE_FAILED = 20055;        // "Fail to manage socket"
inline constexpr int32_t SOCK_BUFFER_FULL = 20057;          // "Socket transmition buffer is full"
inline constexpr int32_t SOCK_INVALID_URL = 20060;          // "Invalid URL"
inline constexpr int32_t SOCK_GETHOSTNAME_FAILED = 20061;   // "GetHostName function error"
inline constexpr int32_t SOCK_NETWORK_TIMEOUT = 20062;      // socket error 10060
inline constexpr int32_t SOCK_REFUSED = 20063;              // 10061
inline constexpr int32_t SOCK_NETWORK_NOT_FOUND = 20064;    // 10051
inline constexpr int32_t SOCK_HOST_NOT_FOUND = 20065;       // 10065
inline constexpr int32_t SOCK_HOST_DOWN = 20066;            // 10064
inline constexpr int32_t SOCK_PORT_IN_USE = 20067;          // 10048 on bind
inline constexpr int32_t SOCK_ABORTED = 20068;              // 10053
inline constexpr int32_t SOCK_RESET = 20069;                // 10054
inline constexpr int32_t SOCK_THREAD_START_FAILED = 20100;  // "Fail to start thread"

// Transport library.
inline constexpr int32_t RLX_BEING_PROCESSED = 20009;      // "Command is being processed"
inline constexpr int32_t RLX_NO_SYNC_OBJECT = 20013;       // "Fail to get sync object"
inline constexpr int32_t RLX_REGISTRY_NOT_FOUND = 20031;   // "Remote application registry not found"
inline constexpr int32_t RLX_SOCKET_CLOSED = 20056;        // "Socket was closed"
inline constexpr int32_t RLX_VERSION_OLDER = 20160;        // "Incompatible DLL interface version (older)"
inline constexpr int32_t RLX_VERSION_NEWER = 20161;        // "Incompatible DDL interface version (newer)"
inline constexpr int32_t RLX_INTERFACE_NOT_FOUND = 20162;  // "Interface not found"
inline constexpr int32_t RLX_ALREADY_ACTIVE = 20170;       // "Server conection already active"
inline constexpr int32_t RLX_NOT_ESTABLISHED = 20171;      // "Server connection not stablished"
inline constexpr int32_t RLX_OPEN_FAILED = 21032;          // "Fail to open remote application"
