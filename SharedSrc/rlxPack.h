// The pack that a message block of the transport library carries in its data area.
//
// Every block of the library's messages manager holds one DataPack at the start of its data area
// (the area is 384 bytes, 8-byte aligned). The pack is a plain record shared by layout with the
// host program, so both modules read and write it in place.
#pragma once

#include <cstdint>

#include "ComClass/csDataPack.h"
#include "Support/mnMessagesMan.h"

[[nodiscard]] inline DataPack* PackOf(MessageStruct* message) noexcept {
  return reinterpret_cast<DataPack*>(message->data());
}
[[nodiscard]] inline const DataPack* PackOf(const MessageStruct* message) noexcept {
  return reinterpret_cast<const DataPack*>(message->data());
}

// Result codes of the library (message ids).
inline constexpr int32_t RLX_TIMEOUT = 20002;              // "syncronous event timeout"
inline constexpr int32_t RLX_NOT_PROCESSED = 20004;        // "Communication command not processed"
inline constexpr int32_t RLX_INVALID_PARAMETERS = 20006;   // "Invalid configuration parameters"
inline constexpr int32_t RLX_BEING_PROCESSED = 20009;      // "Command is being processed"
inline constexpr int32_t RLX_NO_SYNC_OBJECT = 20013;       // "Fail to get sync object"
inline constexpr int32_t RLX_REGISTRY_NOT_FOUND = 20031;   // "Remote application registry not found"
inline constexpr int32_t RLX_SOCKET_FAILED = 20055;        // "Fail to manage socket"
inline constexpr int32_t RLX_SOCKET_CLOSED = 20056;        // "Socket was closed"
inline constexpr int32_t RLX_VERSION_OLDER = 20160;        // "Incompatible DLL interface version (older)"
inline constexpr int32_t RLX_VERSION_NEWER = 20161;        // "Incompatible DDL interface version (newer)"
inline constexpr int32_t RLX_INTERFACE_NOT_FOUND = 20162;  // "Interface not found"
inline constexpr int32_t RLX_ALREADY_ACTIVE = 20170;       // "Server conection already active"
inline constexpr int32_t RLX_NOT_ESTABLISHED = 20171;      // "Server connection not stablished"
inline constexpr int32_t RLX_OPEN_FAILED = 21032;          // "Fail to open remote application"

// A callback address below this counts as no callback.
inline constexpr uintptr_t RLX_MIN_CALLBACK_ADDRESS = 0x10000;
