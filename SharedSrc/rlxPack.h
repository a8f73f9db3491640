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

// A callback address below this counts as no callback.
inline constexpr uintptr_t RLX_MIN_CALLBACK_ADDRESS = 0x10000;
