/*
 * Builds packs and byte streams whose content can be recomputed from the pack alone. A test makes
 * a header with MakePack, appends it with AppendPatternPack, and compares what arrived with
 * Expected, which derives the same ExtPattern from id and length, so no sent data has to be kept.
 */
#include "support_packStreams.h"

#include <cstring>

namespace TestPacks {

DataPack MakePack(int32_t id, int32_t extLength, int32_t priority) {
  DataPack pack{};
  InitPackHeader(pack, id, sctRemoteCommand, priority, Platform::TLocalTime{2024, 5, 17, 13, 45, 30, 250});
  (void)SetPackName(pack, "testPack_");
  pack.ext_length = extLength;
  return pack;
}

std::vector<uint8_t> ExtPattern(int32_t id, int32_t length) {
  std::vector<uint8_t> ext(static_cast<size_t>(length));
  // The i >> 8 term keeps blocks of 256 bytes from repeating: for id 2, byte 0 is 62 and byte 256
  // is 63.
  for (int32_t i = 0; i < length; ++i)
    ext[static_cast<size_t>(i)] = static_cast<uint8_t>(id * 31 + i * 7 + (i >> 8));
  return ext;
}

// Does not compare ext with pack.ext_length, so a stream can announce more or less than it
// carries.
void AppendPack(std::vector<uint8_t>& stream, const DataPack& pack, const std::vector<uint8_t>& ext) {
  const size_t at = stream.size();
  stream.resize(at + PACK_SIZE);
  std::memcpy(stream.data() + at, &pack, PACK_SIZE);
  stream.insert(stream.end(), ext.begin(), ext.end());
}

void AppendPatternPack(std::vector<uint8_t>& stream, const DataPack& pack) {
  AppendPack(stream, pack, ExtPattern(pack.transaction_id, pack.ext_length));
}

TReceived Expected(const DataPack& pack) {
  return TReceived{pack.transaction_id, pack.ext_length, ExtPattern(pack.transaction_id, pack.ext_length)};
}

std::string Describe(const std::vector<TReceived>& packs) {
  std::string text;
  for (const TReceived& p : packs)
    text += "[" + std::to_string(p.id) + " ext " + std::to_string(p.extLength) + "/" +
            std::to_string(p.ext.size()) + "]";
  return text;
}

}  // namespace TestPacks
