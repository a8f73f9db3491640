// The vocabulary of the socket threads: command messages, slot events, result codes, the records
// that commands and events carry, and the closures through which a socket thread reports.
//
// Command records travel in the data area of a pool message and are copied in and out with memcpy,
// so every record is trivially copyable and fits the 384-byte data area. Closures are TClosure (a
// function pointer with its object, never std::function), for the same reason.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ComClass/csClosure.h"
#include "ComClass/csDataPack.h"
#include "Platform/pfSocket.h"
#include "Support/msResultCodes.h"

class TRlxCustomSocket;

// Command messages (the `type` of a message posted to a socket thread's plug).
inline constexpr uint32_t SCMD_CLOSE = 101;         // param2 slot: close at once
inline constexpr uint32_t SCMD_CONNECT = 102;       // ConnectCommandStruct
inline constexpr uint32_t SCMD_SHUTDOWN = 103;      // param2 slot: graceful close of a connected TCP slot
inline constexpr uint32_t SCMD_ATTACH = 104;        // AttachCommandStruct
inline constexpr uint32_t SCMD_LISTEN = 105;        // ListenCommandStruct, param2 port
inline constexpr uint32_t SCMD_RESET = 106;         // param2 slot: drop one receive and the pending sends
inline constexpr uint32_t SCMD_WAKEUP = 107;        // nothing (ends a wait)
inline constexpr uint32_t SCMD_STOP = 108;          // drop pending sends and queued messages, stop
inline constexpr uint32_t SCMD_SEND = 109;          // param2 slot; data area (data_len bytes), then ext_buf
inline constexpr uint32_t SCMD_IS_LISTENING = 110;  // param2 port in, 1 or 0 out
inline constexpr uint32_t SCMD_NOP = 111;           // nothing
inline constexpr uint32_t SCMD_RESEND = 112;        // param2 slot: send the slot's pending messages

// Slot events (first argument of the event and data closures), and the server's events.
inline constexpr int32_t SEV_ERROR = 0;           // SocketErrorStruct*
inline constexpr int32_t SEV_CONNECTED = 1;       // slot
inline constexpr int32_t SEV_CONNECT_FAILED = 2;  // code * 65536 + slot
inline constexpr int32_t SEV_CLOSED = 3;          // slot (the peer closed)
inline constexpr int32_t SEV_LISTENING = 4;       // slot
inline constexpr int32_t SEV_LISTEN_FAILED = 5;   // code * 65536 + port
inline constexpr int32_t SEV_ACCEPT = 6;          // SocketAcceptStruct*
inline constexpr int32_t SEV_CLOSING = 7;         // slot (about to be closed)
inline constexpr int32_t SEV_ATTACHED = 8;        // slot
inline constexpr int32_t SEV_DATA = 9;            // ReceivedDataStruct*
inline constexpr int32_t SEV_ACCEPT_CHECK = 15;   // AcceptInfoStruct*
inline constexpr int32_t SEV_CREATE_CLIENT = 16;  // AcceptInfoStruct*
inline constexpr int32_t SEV_CLIENT_ADDED = 17;   // AcceptInfoStruct*

// Socket types of a slot.
inline constexpr int32_t SOCK_TYPE_TCP = 0;
inline constexpr int32_t SOCK_TYPE_UDP = 1;
inline constexpr int32_t SOCK_TYPE_UDP_BROADCAST = 2;

inline constexpr int32_t SOCKET_SLOTS = 50;
inline constexpr int32_t WAIT_TABLE_SIZE = SOCKET_SLOTS + 2;  // the timer, the sockets, the semaphore
inline constexpr int32_t RECEIVE_BUFFER_SIZE = 1024;          // what SCMD_RESET drains at most
inline constexpr int32_t READ_BUFFER_SIZE = 65536;            // the most one read (and one data event) takes

// A slot reserved by AllocSocketSlot whose socket is not attached yet (a free slot holds
// INVALID_SOCKET; descriptor 0 is an ordinary socket).
inline constexpr Platform::SOCKET SOCKET_RESERVED = -2;

// The argument of SEV_CONNECT_FAILED and SEV_LISTEN_FAILED: code * 65536 + low (code may be -1).
[[nodiscard]] constexpr intptr_t PackCodeArgument(int32_t code, int32_t low) noexcept {
  return static_cast<intptr_t>(code) * 65536 + low;
}
[[nodiscard]] constexpr int32_t ArgumentCode(intptr_t argument) noexcept {
  return static_cast<int32_t>((argument - (argument & 0xFFFF)) / 65536);
}
[[nodiscard]] constexpr int32_t ArgumentLow(intptr_t argument) noexcept {
  return static_cast<int32_t>(argument & 0xFFFF);
}

// fn(event code, socket object, argument): the event, data and server-event closures.
using TSocketClosure = TClosure<void(int32_t event, TRlxCustomSocket* socket, intptr_t argument)>;

// Makes a socket closure of a member function void T::M(int32_t, TRlxCustomSocket*, intptr_t).
template <class T, void (T::*M)(int32_t, TRlxCustomSocket*, intptr_t)>
[[nodiscard]] TSocketClosure MakeSocketClosure(T* object) noexcept {
  return TSocketClosure::Bind<M>(object);
}

// fn(tick count, socket object): called on every expiry of a socket thread's timer.
using TTimerClosure = TClosure<void(int32_t tick, TRlxCustomSocket* socket)>;

template <class T, void (T::*M)(int32_t, TRlxCustomSocket*)>
[[nodiscard]] TTimerClosure MakeTimerClosure(T* object) noexcept {
  return TTimerClosure::Bind<M>(object);
}

// Records of the events.
struct SocketErrorStruct {
  int32_t slot = 0;
  int32_t app_code = 0;  // a string-table id
  int32_t wsa_code = 0;  // a socket error number
};

// What one read brought. A data closure that cannot take every byte sets `taken` to the count it
// took: the slot then stops reading, keeps the rest and hands it over again (before anything read
// later) once ResumePausedReceive answers true.
struct ReceivedDataStruct {
  int32_t slot;
  const uint8_t* buffer;  // valid during the call
  int32_t length;         // 1 to READ_BUFFER_SIZE
  int32_t taken;          // set to length before the call
};

struct SocketAcceptStruct {
  Platform::SOCKET socket;  // the accepted socket
  const Platform::TSockAddrIn* peer;
  const Platform::TSockAddrIn* local;  // the listening slot's local address
  bool accepted;  // set by the handler; false refuses the connection (the socket is closed)
};

// Records of the commands (in the data area of the command message).
struct ConnectCommandStruct {
  TSocketClosure on_event;
  TSocketClosure on_data;
  uint32_t remote_address;  // IPv4, host order
  int32_t remote_port;      // 16 bits
  int32_t type;             // SOCK_TYPE_*
  int32_t slot;             // reserved by the sender
};

struct AttachCommandStruct {
  TSocketClosure on_event;
  TSocketClosure on_data;
  Platform::SOCKET socket;
  Platform::TSockAddrIn local;
  Platform::TSockAddrIn remote;
  int32_t slot;  // reserved by the sender
};

struct ListenCommandStruct {
  uint16_t port;
  TSocketClosure on_event;
  TSocketClosure on_data;  // null in every use
  uint32_t address;        // IPv4 to bind, host order; 0 (INADDR_ANY_V4) binds every address
};

static_assert(std::is_trivially_copyable_v<ConnectCommandStruct> &&
              sizeof(ConnectCommandStruct) <= PACK_SIZE);
static_assert(std::is_trivially_copyable_v<AttachCommandStruct> && sizeof(AttachCommandStruct) <= PACK_SIZE);
static_assert(std::is_trivially_copyable_v<ListenCommandStruct> && sizeof(ListenCommandStruct) <= PACK_SIZE);

// One socket of a socket thread, as GetSlotInfo copies it out.
struct SocketSlotStruct {
  int32_t state = SS_IDLE;  // socket state
  int32_t index = 0;
  bool blocked = false;     // a send would have blocked: sends wait in the slot's queue until FD_WRITE
  TSocketClosure on_event;  // events 0 to 8
  TSocketClosure on_data;   // event 9
  Platform::SOCKET socket = Platform::INVALID_SOCKET;  // INVALID_SOCKET free, SOCKET_RESERVED reserved
  int32_t type = SOCK_TYPE_TCP;
  int32_t remote_port = 0;            // host order
  uint32_t remote_address = 0;        // IPv4, host order
  Platform::TSockAddrIn remote_addr;  // where sends go
  Platform::TSockAddrIn local_addr;   // the bound or accepted-on address
  int64_t received_packets = 0;
  int64_t received_bytes = 0;
  int64_t sent_packets = 0;
  int64_t sent_bytes = 0;
  Platform::TLocalTime created{};  // local time of attachment
};
