/*
 * Keeps callbacks under upper-case names and runs the one a pack names. ExecuteRemoteCommand
 * publishes the pack through the m_current members and passes this object to the callback, which
 * can then claim the extended data with TakeExtData.
 */
#include "ComClass/csRemoteCommands.h"

namespace {

// The "C" locale's mapping: names are ASCII, and a Latin-1 byte must map the same everywhere.
char UpperAscii(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int32_t TCustomRemoteCommand::RegisterFunction(std::string_view name, RPCCallback callback, void* context) {
  if (name.size() > PACK_NAME_MAX_LENGTH) return ERR_INVALID_PARAMETERS;
  std::string key(name);
  for (char& c : key) c = UpperAscii(c);
  // Names differing only in ASCII case share one entry, and a later registration replaces the
  // earlier.
  RpcMap.insert_or_assign(std::move(key), RPCFunction{callback, context});
  return 0;
}

// Being noexcept, it ends the program if an exception leaves the callback, so callbacks must catch
// MarshallException themselves.
int32_t TCustomRemoteCommand::ExecuteRemoteCommand(DataPack& pack, void* message,
                                                   TRemoteExtData ext) noexcept {
  m_currentMessage = message;
  m_currentPack = &pack;
  m_currentName = pack.name;
  m_currentParams = pack.params;
  m_paramSize = static_cast<int32_t>(PACK_PARAMS_SIZE);
  m_currentExt = ext;

  const std::string_view name = PackName(pack);
  // Folded in the pack itself, so the name stays upper-case even when no function is found.
  for (size_t i = 0; i < name.size(); ++i) pack.name[i] = UpperAscii(pack.name[i]);
  if (name.size() > PACK_NAME_MAX_LENGTH) return ERR_COMMAND_NOT_PROCESSED;
  const auto entry = RpcMap.find(name);
  if (entry == RpcMap.end() || !entry->second) return ERR_COMMAND_NOT_PROCESSED;
  return entry->second(this);
}

uint8_t* TCustomRemoteCommand::TakeExtData(int32_t& length) noexcept {
  length = 0;
  if (m_currentExt.buffer == nullptr || m_currentExt.length == nullptr) return nullptr;
  uint8_t* buffer = *m_currentExt.buffer;
  if (buffer != nullptr) length = static_cast<int32_t>(*m_currentExt.length);
  *m_currentExt.buffer = nullptr;
  *m_currentExt.length = 0;
  // The source pointer is now null, so a second call yields null and length 0.
  return buffer;
}
