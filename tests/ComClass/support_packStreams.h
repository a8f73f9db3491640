// Packs and byte streams for the tests of the framing and of the socket threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ComClass/csDataPack.h"

namespace TestPacks {

// A valid sctRemoteCommand pack with the given id, priority and announced extended length.
[[nodiscard]] DataPack MakePack(int32_t id, int32_t extLength, int32_t priority = 0);
// Extended data that tells where it belongs: byte i of pack id.
[[nodiscard]] std::vector<uint8_t> ExtPattern(int32_t id, int32_t length);
// Appends the pack's 384 bytes and then ext to stream.
void AppendPack(std::vector<uint8_t>& stream, const DataPack& pack, const std::vector<uint8_t>& ext);
// The pack and its ExtPattern of pack.ext_length bytes.
void AppendPatternPack(std::vector<uint8_t>& stream, const DataPack& pack);

// One pack as a receiver saw it.
struct TReceived {
  int32_t id;
  int32_t extLength;  // as announced
  std::vector<uint8_t> ext;
  friend bool operator==(const TReceived&, const TReceived&) = default;
};
[[nodiscard]] TReceived Expected(const DataPack& pack);
[[nodiscard]] std::string Describe(const std::vector<TReceived>& packs);

}  // namespace TestPacks
