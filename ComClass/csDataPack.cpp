/*
 * Builds, checks and labels the headers of DataPack messages. A sender draws an id with
 * NextTransactionId, fills the header with InitPackHeader and then the name with SetPackName; a
 * receiver runs CheckPackHeader before it relies on the announced length, and a reply gets its
 * name from SetReplyName. The lookups at the end turn codes into names or string-table ids through
 * constant tables. The one piece of shared state is the id counter, which is atomic; everything
 * else works on the caller's pack.
 */
#include "ComClass/csDataPack.h"

#include <algorithm>
#include <climits>

namespace {

struct CommandKindRow {
  int32_t code;
  // Stored in the row, so a name has at most 31 characters and its NUL; a longer literal does not
  // compile.
  char name[32];
};

// Ends with the row of sctUnknown, which also names every code not listed.
constexpr CommandKindRow kCommandKinds[] = {
    {sctProtocolCommand, "sctProtocolCommand"},
    {sctProtocolResponse, "sctProtocolResponse"},
    {sctBlockTransferProgressReport, "sctBlockTransferProgressReport"},
    {sctServerStateReport, "sctServerStateReport"},
    {sctRemoteCommand, "sctRemoteCommand"},
    {sctConnectionStateReport, "sctConnectionStateReport"},
    {sctGetConnectionStateReport, "sctGetConnectionStateReport"},
    {sctUnknown, "sctUnknown"},
};

struct StateTextRow {
  int32_t state;
  int32_t text_id;
};

// Ends with the row of SS_UNKNOWN, used for every state not listed.
constexpr StateTextRow kSocketStateTexts[] = {
    {SS_IDLE, 26100},
    {SS_ACTIVE, 26106},
    {SS_ERROR, 26105},
    {SS_LISTENING, 26101},
    {SS_WAITING_CONNECTION, 26102},
    {SS_WAITING_CLOSE, 26104},
    {SS_BUSY, 26107},
    {SS_CONNECTED, 26103},
    {SS_SUSPENDED, 26108},
    {SS_UNKNOWN, 26010},
};

// Has no closing row for unknown states, so its lookup must be bounded by the table's length.
constexpr StateTextRow kServerStateTexts[] = {
    {SRV_NOT_DEFINED, 26220}, {SRV_READY, 26221}, {SRV_BUSY, 26222}, {SRV_FAIL, 26223}, {SRV_DENIED, 26224},
};

// 0 is Sunday; valid for the Gregorian calendar.
uint16_t DayOfWeek(int year, int month, int day) noexcept {
  // Day shifts per month for a year counted from March. Example: 1 March 2024 gives 2024 + 506 -
  // 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
  static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;
  // January and February count with the year before, so that a leap day takes effect only from
  // March on.
  if (month < 3) year -= 1;
  const int dow = (year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7;
  return static_cast<uint16_t>(dow < 0 ? dow + 7 : dow);
}

// Initialised at compile time, so ids can be drawn even while other static objects are being
// constructed.
constinit TTransactionIdCounter g_transactionIds;  // this module's counter

}  // namespace

PackHeaderFault FindPackHeaderFault(int32_t size, int32_t version, int32_t extLength) noexcept {
  if (size != PACK_SIZE) return PackHeaderFault::size;
  // Integer division: 1599 still passes as 15, 1600 is refused.
  if (version / 100 > PACK_MAX_MAJOR_VERSION) return PackHeaderFault::version;
  if (extLength < 0) return PackHeaderFault::ext_length_negative;
  if (extLength > MAX_EXT_LENGTH) return PackHeaderFault::ext_length_too_large;
  return PackHeaderFault::none;
}

PackHeaderFault FindPackHeaderFault(const DataPack& pack) noexcept {
  return FindPackHeaderFault(pack.size, pack.version, pack.ext_length);
}

int32_t CheckPackHeader(const DataPack& pack) noexcept {
  return FindPackHeaderFault(pack) == PackHeaderFault::none ? 0 : ERR_INVALID_DATA_BLOCK;
}

std::string_view PackName(const DataPack& pack) noexcept {
  // The search stops at the field's end, since a received name may lack its NUL. The view points
  // into the pack and is valid only as long as the pack is.
  const auto* end = std::find(pack.name, pack.name + PACK_NAME_SIZE, '\0');
  return {pack.name, static_cast<size_t>(end - pack.name)};
}

int32_t SetPackName(DataPack& pack, std::string_view name) noexcept {
  if (name.size() > PACK_NAME_MAX_LENGTH) return ERR_INVALID_PARAMETERS;
  // Clearing first leaves no tail of a longer old name and guarantees the NUL. The new name must
  // therefore not be a view into this same field.
  std::memset(pack.name, 0, PACK_NAME_SIZE);
  std::memcpy(pack.name, name.data(), name.size());
  return 0;
}

void SetReplyName(DataPack& pack) noexcept {
  // A 31-character name keeps 30: "_" goes to index 30 and the NUL to 31. An empty name becomes
  // "_".
  const size_t length = std::min(PackName(pack).size(), PACK_NAME_MAX_LENGTH - 1);
  pack.name[length] = '_';
  std::memset(pack.name + length + 1, 0, PACK_NAME_SIZE - length - 1);
}

PackTimeStamp MakePackTimeStamp(const Platform::TLocalTime& t) noexcept {
  return {static_cast<uint16_t>(t.year),     static_cast<uint16_t>(t.month),
          DayOfWeek(t.year, t.month, t.day), static_cast<uint16_t>(t.day),
          static_cast<uint16_t>(t.hour),     static_cast<uint16_t>(t.minute),
          static_cast<uint16_t>(t.second),   static_cast<uint16_t>(t.millisecond)};
}

void InitPackHeader(DataPack& pack, int32_t transactionId, int32_t commandKind, int32_t priority,
                    const Platform::TLocalTime& now) noexcept {
  pack.size = PACK_SIZE;
  pack.version = PACK_VERSION;
  pack.ret = 0;
  pack.command = commandKind;
  pack.reserved_16 = 0;
  pack.transaction_id = transactionId;
  pack.transaction_tag = 0;
  pack.reserved_28 = 0;
  pack.time_stamp = MakePackTimeStamp(now);
  pack.priority = priority;
  // Callers with extended data must set their length after this call, not before.
  pack.ext_length = 0;
}

int32_t TTransactionIdCounter::Next() noexcept {
  int32_t value = m_next.load(std::memory_order_relaxed);
  for (;;) {
    // Decrementing INT32_MIN wraps to INT32_MAX; reaching 0 restarts the sequence at -2.
    const int32_t following = value == 0 ? -3 : value == INT32_MIN ? INT32_MAX : value - 1;
    // A failed exchange reloads value, so the next round computes from the current counter and no
    // two threads draw the same id. Relaxed order is enough because the id publishes no other
    // data.
    if (m_next.compare_exchange_weak(value, following, std::memory_order_relaxed))
      return value == 0 ? -2 : value;
  }
}

int32_t NextTransactionId() noexcept {
  return g_transactionIds.Next();
}

const char* CommandKindName(int32_t commandKind) noexcept {
  // The loop has no bounds check: the sctUnknown row must stay last, or an unlisted code would run
  // past the table.
  const CommandKindRow* row = kCommandKinds;
  while (row->code != commandKind && row->code != sctUnknown) ++row;
  return row->name;
}

int32_t SocketStateTextId(int32_t socketState) noexcept {
  const StateTextRow* row = kSocketStateTexts;
  while (row->state != socketState && row->state != SS_UNKNOWN) ++row;
  return row->text_id;
}

int32_t ServerStateTextId(int32_t serverState) noexcept {
  for (const StateTextRow& row : kServerStateTexts)
    if (row.state == serverState) return row.text_id;
  return SocketStateTextId(SS_UNKNOWN);
}
