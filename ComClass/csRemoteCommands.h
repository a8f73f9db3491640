// TCustomRemoteCommand: the serving side's table of remote functions.
//
// Functions are registered under their names; a received sctRemoteCommand pack is dispatched to the
// function of its `name`. Names are compared without regard to case: registration and dispatch turn
// them into upper case (ASCII letters). While a function runs, the table exposes the pack being
// served, so that the function can read its arguments (Unmarshall over CurrentParams), take over
// the extended data of the message that carries it (TakeExtData) and answer with the same pack
// (SetReplyName, then `ret` and the results in `params`).
//
// The table works on the pack and on two fields of the carrying message that it is handed, so it
// does not depend on the message block's type: the owner passes the message as an opaque pointer,
// which its functions get back through CurrentMessage.
//
// Thread rules: one thread, that of the owner; registration happens before any dispatch. The
// contexts belong to the registering code. A callback's failures are its own: the table returns
// its result as it is. Callbacks are noexcept: one that marshals catches MarshallException and
// returns its code, so that no exception leaves a dispatch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ComClass/csClosure.h"
#include "ComClass/csDataPack.h"

// A dispatch that finds no function of the pack's name answers ERR_COMMAND_NOT_PROCESSED (20004,
// msResultCodes.h): owners take it to mean that the message was not handled and pass it on.

class TCustomRemoteCommand;

using RPCCallback = int32_t (*)(void* context, TCustomRemoteCommand* table) noexcept;
// A registered function and its context (not owned).
using RPCFunction = TClosure<int32_t(TCustomRemoteCommand* table)>;

// The extended-data fields of the message that carries a pack: TakeExtData detaches the buffer
// through them. Both null when there is no message or it has no such fields.
struct TRemoteExtData {
  uint8_t** buffer = nullptr;
  uint32_t* length = nullptr;
};

class TCustomRemoteCommand {
 public:
  TCustomRemoteCommand() = default;
  TCustomRemoteCommand(const TCustomRemoteCommand&) = delete;
  TCustomRemoteCommand& operator=(const TCustomRemoteCommand&) = delete;

  // 0, or ERR_INVALID_PARAMETERS (nothing stored) for a name of 32 or more characters. A name registered
  // again, in any case, replaces the earlier entry.
  [[nodiscard]] int32_t RegisterFunction(std::string_view name, RPCCallback callback, void* context);

  // Dispatches a sctRemoteCommand pack (the caller checks the kind): upper-cases the name in place,
  // within its 32 bytes, and calls the function registered under it; returns the callback's result,
  // or ERR_COMMAND_NOT_PROCESSED when there is none (a name without NUL inside its field is never
  // a registered one). message and ext describe the carrying message (both optional).
  [[nodiscard]] int32_t ExecuteRemoteCommand(DataPack& pack, void* message = nullptr,
                                             TRemoteExtData ext = {}) noexcept;

  // The call being served; valid only while its callback runs.
  [[nodiscard]] char* CurrentName() const noexcept { return m_currentName; }
  [[nodiscard]] uint8_t* CurrentParams() const noexcept { return m_currentParams; }
  [[nodiscard]] int32_t ParamSize() const noexcept { return m_paramSize; }
  [[nodiscard]] DataPack* CurrentPack() const noexcept { return m_currentPack; }
  [[nodiscard]] void* CurrentMessage() const noexcept { return m_currentMessage; }

  // The extended data of the current message, detached from it (its buffer and length become null
  // and 0); the caller owns the buffer. Null and length 0 when there is none.
  [[nodiscard]] uint8_t* TakeExtData(int32_t& length) noexcept;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };

  std::unordered_map<std::string, RPCFunction, NameHash, std::equal_to<>> RpcMap;  // keys upper case

  // The call being served: set at the start of each dispatch.
  char* m_currentName = nullptr;
  uint8_t* m_currentParams = nullptr;
  int32_t m_paramSize = static_cast<int32_t>(PACK_PARAMS_SIZE);
  DataPack* m_currentPack = nullptr;
  void* m_currentMessage = nullptr;  // not owned
  TRemoteExtData m_currentExt;
};
