// DataPack: the one message format of the system, on the wire and inside pool messages.
//
// A pack is a fixed 384-byte header, little-endian, without padding or checksum; its last 308 bytes
// are an area whose layout depends on `command`. On a TCP stream each pack is followed by exactly
// `ext_length` bytes of extended data. This header is the single description of that format for
// every encoder and decoder: received bytes are copied into a DataPack (PackFromBytes or memcpy),
// never reinterpreted in place, and the fields of the kind area are read and written byte-wise.
//
// Thread rules: everything here works on the caller's pack or on constant tables and may be called
// from any thread; NextTransactionId is atomic. Each module (the plug and the transport library) has
// its own transaction-id counter.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "Platform/pfClock.h"
#include "Support/msResultCodes.h"

static_assert(std::endian::native == std::endian::little,
              "DataPack is read and written in place: little-endian only");

// Sizes and limits of the format.
inline constexpr int32_t PACK_SIZE = 384;              // `size` of every valid pack
inline constexpr int32_t PACK_VERSION = 1500;          // `version` of packs built here
inline constexpr int32_t PACK_MAX_MAJOR_VERSION = 15;  // accepted while version / 100 <= this
inline constexpr size_t PACK_KIND_AREA_OFFSET = 76;
inline constexpr size_t PACK_KIND_AREA_SIZE = 308;
inline constexpr size_t PACK_NAME_SIZE = 32;  // name field, NUL included
inline constexpr size_t PACK_NAME_MAX_LENGTH = PACK_NAME_SIZE - 1;
inline constexpr size_t PACK_PARAMS_SIZE = 276;  // marshalled argument block
// The largest extended data a pack may announce: the receiver allocates it in one block, so a
// larger (or negative) `ext_length` from the wire makes the header invalid.
inline constexpr int32_t MAX_EXT_LENGTH = 16 * 1024 * 1024;

// Command kinds (`command`).
inline constexpr int32_t sctProtocolCommand = 0x1003;
inline constexpr int32_t sctProtocolResponse = 0x1013;
inline constexpr int32_t sctBlockTransferProgressReport = 0x1023;
inline constexpr int32_t sctServerStateReport = 0x3001;
inline constexpr int32_t sctRemoteCommand = 0x4000;
inline constexpr int32_t sctConnectionStateReport = 0x6000;
inline constexpr int32_t sctGetConnectionStateReport = 0x6001;
inline constexpr int32_t sctUnknown = 0x10000;

// Socket states, kept per socket and carried in `socket_state`.
inline constexpr int32_t SS_IDLE = 0;
inline constexpr int32_t SS_ACTIVE = 1;
inline constexpr int32_t SS_ERROR = 2;
inline constexpr int32_t SS_LISTENING = 3;
inline constexpr int32_t SS_WAITING_CONNECTION = 4;
inline constexpr int32_t SS_WAITING_CLOSE = 5;
inline constexpr int32_t SS_BUSY = 6;
inline constexpr int32_t SS_CONNECTED = 7;
inline constexpr int32_t SS_SUSPENDED = 8;
inline constexpr int32_t SS_UNKNOWN = 9;

// Server states, carried in `server_state`.
inline constexpr int32_t SRV_NOT_DEFINED = 0;
inline constexpr int32_t SRV_READY = 1;
inline constexpr int32_t SRV_BUSY = 2;
inline constexpr int32_t SRV_FAIL = 3;
inline constexpr int32_t SRV_DENIED = 4;

// The moment a header was initialised, local time, in the 16-byte layout of the wire.
// day_of_week: 0 is Sunday.
struct PackTimeStamp {
  uint16_t year;
  uint16_t month;
  uint16_t day_of_week;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(PackTimeStamp) == 16);

struct DataPack {
  int32_t size;     // 384 in every valid pack
  int32_t version;  // 1500 when built here
  int32_t ret;      // 0 or a string-table id
  int32_t command;  // command kind
  int32_t reserved_16;
  int32_t transaction_id;   // a reply repeats its request's id
  int32_t transaction_tag;  // 0 when built here; logged only
  int32_t reserved_28;
  PackTimeStamp time_stamp;
  int32_t priority;    // priority of the pool message that carries the pack
  int32_t ext_length;  // extended-data bytes that follow on the wire
  int32_t driver;      // never written here; logged only
  uint8_t reserved_60[16];
  // Kind area. sctRemoteCommand: the function name and its argument block. The report kinds keep
  // int32 fields at the start of the same bytes: use the accessors below for them.
  char name[PACK_NAME_SIZE];  // NUL-terminated when built here; from the wire possibly not
  uint8_t params[PACK_PARAMS_SIZE];
};

static_assert(std::is_trivially_copyable_v<DataPack> && std::is_standard_layout_v<DataPack>);
static_assert(sizeof(DataPack) == PACK_SIZE);
static_assert(offsetof(DataPack, size) == 0);
static_assert(offsetof(DataPack, version) == 4);
static_assert(offsetof(DataPack, ret) == 8);
static_assert(offsetof(DataPack, command) == 12);
static_assert(offsetof(DataPack, reserved_16) == 16);
static_assert(offsetof(DataPack, transaction_id) == 20);
static_assert(offsetof(DataPack, transaction_tag) == 24);
static_assert(offsetof(DataPack, reserved_28) == 28);
static_assert(offsetof(DataPack, time_stamp) == 32);
static_assert(offsetof(DataPack, priority) == 48);
static_assert(offsetof(DataPack, ext_length) == 52);
static_assert(offsetof(DataPack, driver) == 56);
static_assert(offsetof(DataPack, reserved_60) == 60);
static_assert(offsetof(DataPack, name) == PACK_KIND_AREA_OFFSET);
static_assert(offsetof(DataPack, params) == 108);
static_assert(offsetof(DataPack, params) + PACK_PARAMS_SIZE == PACK_SIZE);
static_assert(PACK_KIND_AREA_OFFSET + PACK_KIND_AREA_SIZE == PACK_SIZE);

// Offsets of the report fields inside the pack.
inline constexpr size_t PACK_SERVER_STATE_OFFSET = 76;  // sctServerStateReport
inline constexpr size_t PACK_TRANSPORT_ID_OFFSET = 76;  // sctConnectionStateReport
inline constexpr size_t PACK_SOCKET_STATE_OFFSET = 80;  // sctConnectionStateReport

namespace PackDetail {
inline int32_t LoadInt32(const DataPack& pack, size_t offset) noexcept {
  int32_t value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&pack) + offset, sizeof value);
  return value;
}
inline void StoreInt32(DataPack& pack, size_t offset, int32_t value) noexcept {
  std::memcpy(reinterpret_cast<unsigned char*>(&pack) + offset, &value, sizeof value);
}
}  // namespace PackDetail

[[nodiscard]] inline int32_t GetServerState(const DataPack& p) noexcept {
  return PackDetail::LoadInt32(p, PACK_SERVER_STATE_OFFSET);
}
inline void SetServerState(DataPack& p, int32_t state) noexcept {
  PackDetail::StoreInt32(p, PACK_SERVER_STATE_OFFSET, state);
}
[[nodiscard]] inline int32_t GetTransportId(const DataPack& p) noexcept {
  return PackDetail::LoadInt32(p, PACK_TRANSPORT_ID_OFFSET);
}
inline void SetTransportId(DataPack& p, int32_t id) noexcept {
  PackDetail::StoreInt32(p, PACK_TRANSPORT_ID_OFFSET, id);
}
[[nodiscard]] inline int32_t GetSocketState(const DataPack& p) noexcept {
  return PackDetail::LoadInt32(p, PACK_SOCKET_STATE_OFFSET);
}
inline void SetSocketState(DataPack& p, int32_t state) noexcept {
  PackDetail::StoreInt32(p, PACK_SOCKET_STATE_OFFSET, state);
}

// Copies 384 received bytes into a pack, and a pack into 384 bytes to send.
[[nodiscard]] inline DataPack PackFromBytes(std::span<const uint8_t, PACK_SIZE> bytes) noexcept {
  DataPack pack;
  std::memcpy(&pack, bytes.data(), sizeof pack);
  return pack;
}
inline void PackToBytes(const DataPack& pack, std::span<uint8_t, PACK_SIZE> bytes) noexcept {
  std::memcpy(bytes.data(), &pack, sizeof pack);
}

// What is wrong with a received header, first fault found in this order.
enum class PackHeaderFault {
  none,
  size,                 // `size` is not 384
  version,              // version / 100 is above 15
  ext_length_negative,  // `ext_length` below 0
  ext_length_too_large  // `ext_length` above MAX_EXT_LENGTH
};
[[nodiscard]] PackHeaderFault FindPackHeaderFault(const DataPack& pack) noexcept;
// The same check on the header fields alone, as read from the wire.
[[nodiscard]] PackHeaderFault FindPackHeaderFault(int32_t size, int32_t version, int32_t extLength) noexcept;
// An int32 field of a header that is still raw bytes (read with memcpy, never through a cast).
[[nodiscard]] inline int32_t HeaderField(const uint8_t* header, size_t offset) noexcept {
  int32_t value;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}
// 0 for a header that a receiver may accept, else ERR_INVALID_DATA_BLOCK. A version whose integer
// quotient by 100 is at most 15 is accepted (so are negative ones: older peers send them).
[[nodiscard]] int32_t CheckPackHeader(const DataPack& pack) noexcept;

// The name field, read within its 32 bytes: up to the first NUL, or all 32 bytes when the field
// holds none (then the name is no valid function name, whose length is at most 31).
[[nodiscard]] std::string_view PackName(const DataPack& pack) noexcept;
// Sets the name field to name and zeroes the rest of the field: 0, or ERR_INVALID_PARAMETERS (field
// unchanged) when name has more than 31 characters.
[[nodiscard]] int32_t SetPackName(DataPack& pack, std::string_view name) noexcept;
// Turns the name field into the reply name: the name followed by "_". A name of 31 or 32 characters
// is first cut to 30, so that the "_" and the NUL stay inside the field and the reply is never
// taken for a request.
void SetReplyName(DataPack& pack) noexcept;

// Fills the header of a pack: size 384, version 1500, ret 0, command, the reserved words at 16 and
// 28 zero, transaction_id, transaction_tag 0, time_stamp := now, priority, ext_length 0. The kind
// area, `driver` and the reserved bytes at 60 are left as they are (packs start zeroed).
void InitPackHeader(DataPack& pack, int32_t transactionId, int32_t commandKind, int32_t priority,
                    const Platform::TLocalTime& now) noexcept;
// The same at the current local time of the module's clock.
inline void InitPackHeader(DataPack& pack, int32_t transactionId, int32_t commandKind,
                           int32_t priority) noexcept {
  InitPackHeader(pack, transactionId, commandKind, priority, Platform::Clock().LocalNow());
}
[[nodiscard]] PackTimeStamp MakePackTimeStamp(const Platform::TLocalTime& time) noexcept;

// A generator of transaction ids: -2, -3, -4, ... down through the negative numbers, on through the
// positive ones after the wrap, and back to -2 where 0 would come; 0 and -1 are never issued.
// Any thread; one draw is one atomic step.
class TTransactionIdCounter {
 public:
  constexpr explicit TTransactionIdCounter(int32_t initial = -2) noexcept : m_next(initial) {}
  [[nodiscard]] int32_t Next() noexcept;

 private:
  std::atomic<int32_t> m_next;
};

// The next locally issued transaction id from this module's counter.
[[nodiscard]] int32_t NextTransactionId() noexcept;

// The name of a command kind; "sctUnknown" for a code not in the table. Points into a static table.
[[nodiscard]] const char* CommandKindName(int32_t commandKind) noexcept;

// String-table ids of the state texts. A socket state not in the table gives the id of
// SS_UNKNOWN ("Not identified"); so does a server state outside 0 to 4.
[[nodiscard]] int32_t SocketStateTextId(int32_t socketState) noexcept;
[[nodiscard]] int32_t ServerStateTextId(int32_t serverState) noexcept;
