// TRlxCustomSocket: slots and their network events, on the socket thread.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "ComClass/csCustomSocket.h"
#include "ComClass/csPackText.h"
#include "Platform/pfClock.h"
#include "Platform/pfSocketLayer.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"

namespace {

bool ValidSlot(int32_t slot) {
  return slot >= 0 && slot < SOCKET_SLOTS;
}

constexpr int kReadsPerWake = 8;  // reads of one socket per wake at most
// A part this large is read straight into the place its owner names; smaller ones go through the
// thread's buffer, so that a read also brings what follows them.
constexpr int32_t kDirectReadMinimum = 16384;

// The application code of a failed connect.
int32_t ConnectFailureCode(int32_t wsa) {
  // A code named here leaves the slot SS_IDLE in ConnectResult, while SOCK_GENERIC_ERROR gives
  // SS_ERROR, so a new case also changes the reported state.
  switch (wsa) {
    case Platform::WSAENETUNREACH:
      return SOCK_NETWORK_NOT_FOUND;
    case Platform::WSAETIMEDOUT:
      return SOCK_NETWORK_TIMEOUT;
    case Platform::WSAECONNREFUSED:
      return SOCK_REFUSED;
    case Platform::WSAEHOSTDOWN:
      return SOCK_HOST_DOWN;
    case Platform::WSAEHOSTUNREACH:
      return SOCK_HOST_NOT_FOUND;
    default:
      return SOCK_GENERIC_ERROR;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What the slot knows and the directory shows

void TRlxCustomSocket::SetSlotState(int32_t slot, int32_t state) {
  assert(IsSocketThread());
  TSocketSlot& s = m_slots[slot];
  if (s.state == state) return;  // the directory is written only on a change
  s.state = state;
  m_directory.SetState(slot, state);
}

// Reads the socket thread's own record without a lock; other threads ask the directory. The index
// must already be valid.
bool TRlxCustomSocket::SlotAttached(int32_t slot) const {
  assert(IsSocketThread());
  return m_slots[slot].attached;
}

void TRlxCustomSocket::SetBlocked(int32_t slot, bool blocked) {
  assert(IsSocketThread());
  TSocketSlot& s = m_slots[slot];
  if (s.blocked == blocked) return;
  s.blocked = blocked;
  m_directory.SetBlocked(slot, blocked);
}

// Calls the slot's data or event closure and tells whether the slot still holds the same
// connection. ReleaseSocketSlot raises the generation, so 4 before the call and 5 after it gives
// false, even if the slot was filled again meanwhile; the caller must then leave the slot alone. A
// suppressed event or an empty closure gives true.
bool TRlxCustomSocket::RaiseSlotEvent(int32_t slot, int32_t event, intptr_t argument, bool data) {
  assert(IsSocketThread());
  const TSocketSlot& s = m_slots[slot];
  const uint32_t generation = s.generation;
  // This silences even SEV_CLOSING, which a mere stop still lets through.
  if (m_closingAll.load(std::memory_order_acquire)) return true;
  if (IsStopped() && event != SEV_CLOSING) return true;
  // A copy, because the closure may release the slot and so clear the stored one during its own
  // call.
  const TSocketClosure closure = data ? s.onData : s.onEvent;
  if (closure) closure(event, this, argument);
  return s.generation == generation;
}

// ---------------------------------------------------------------------------------------------
// Network events

int32_t TRlxCustomSocket::HandleSocketEvents(int32_t slot) {
  assert(IsSocketThread());
  TSocketSlot& s = m_slots[slot];
  const uint32_t generation = s.generation;
  Platform::WSANETWORKEVENTS events;
  s.event.EnumNetworkEvents(&events);
  // The bits are served in the order connect, read, write, close, accept, so bytes that arrive
  // together with a close reach the owner before SEV_CLOSED.
  const uint32_t ev = events.lNetworkEvents;
  // Every return of this method goes through here: an aborted or reset connection gets its
  // application code, and any code left in m_error makes the result -1.
  const auto finish = [this]() {
    if (m_error.wsa_code == Platform::WSAECONNABORTED) m_error.app_code = SOCK_ABORTED;
    if (m_error.wsa_code == Platform::WSAECONNRESET) m_error.app_code = SOCK_RESET;
    return m_error.app_code != 0 || m_error.wsa_code != 0 ? -1 : 0;
  };
  // Once a closure has released the slot, the remaining event bits belong to a connection that is
  // gone.
  const auto same = [&]() { return s.generation == generation; };

  if (ev & Platform::FD_CONNECT) {
    m_error.wsa_code = events.iErrorCode[Platform::FD_CONNECT_BIT];
    ConnectResult(slot, m_error.wsa_code);
    if (!same()) return finish();
  }
  if ((ev & Platform::FD_READ) && events.iErrorCode[Platform::FD_READ_BIT] == 0) {
    // Bytes left from an earlier pause go out before new ones are read, which keeps the stream in
    // order. False means that the slot was released.
    if (!DeliverUnread(slot)) return finish();
    // While reads come back full, more bytes wait: read on, up to a budget, so that the other
    // sockets and the commands get their turn.
    for (int reads = 0; reads < kReadsPerWake && !s.readPaused && s.unread.empty(); ++reads) {
      // A large part whose place is known is read straight into it: copied once, by the read.
      const std::span<uint8_t> target = s.type == SOCK_TYPE_TCP ? ReceiveTarget(slot) : std::span<uint8_t>{};
      // With a target of 20000 bytes the read goes straight there; with 5000 it goes through
      // m_receiveBuffer. Datagram sockets have an empty target and therefore use the buffer.
      const bool direct = target.size() >= static_cast<size_t>(kDirectReadMinimum);
      uint8_t* const into = direct ? target.data() : m_receiveBuffer;
      const int wanted =
          direct ? static_cast<int>(std::min<size_t>(target.size(), 1 << 30)) : READ_BUFFER_SIZE;
      Platform::TSockAddrIn from;
      const int n = s.event.Recv(into, wanted, s.type != SOCK_TYPE_TCP ? &from : nullptr);
      if (n < 0) {
        m_error.wsa_code = Platform::WSAGetLastError();
        break;
      }
      if (n == 0) break;  // nothing now (a would-block is no error; an end of stream follows as FD_CLOSE)
      s.CountReceived(n);
      if (!DeliverReceived(slot, into, n)) return finish();
      // A read that does not fill its room, say 3000 of 20000 bytes, is taken as the end of what
      // waits, which spares a read that would find nothing.
      if (n < wanted || IsStopped()) break;
    }
  }
  if (ev & Platform::FD_WRITE) {
    m_error.wsa_code = events.iErrorCode[Platform::FD_WRITE_BIT];
    // With a shutdown pending the state must remain SS_WAITING_CLOSE, as CommandShutdown set it,
    // until the queue has been sent.
    if (!s.shutdownPending) SetSlotState(slot, SS_CONNECTED);
    if (s.blocked) {
      char text[96];
      std::snprintf(text, sizeof text, "Buffer overflow recovered. Socket inx: %d, socket id: %d", slot,
                    s.event.Socket());
      LogText(text, LogKind::ERRORS, LogKind::WARNING);
      CommandResend(slot);  // at once: needs no message block
      // Flushing the queue can end in the slot's release, and the close bit below must not then
      // hit a successor.
      if (!same()) return finish();
    }
  }
  if (ev & Platform::FD_CLOSE) {
    m_error.wsa_code = events.iErrorCode[Platform::FD_CLOSE_BIT];
    if (!s.unread.empty()) {  // the owner has not taken every byte yet: the close comes after them
      s.closeDeferred = true;
      // The code is set aside for the later close and removed from m_error, so that finish does
      // not report it now.
      s.deferredCloseError = m_error.wsa_code;
      m_error.wsa_code = 0;
      return finish();
    }
    PeerClosed(slot, m_error.wsa_code);
    return finish();
  }
  if ((ev & Platform::FD_ACCEPT) && events.iErrorCode[Platform::FD_ACCEPT_BIT] == 0) {
    Platform::TSockAddrIn peer;
    const Platform::SOCKET accepted = s.event.Accept(&peer);
    if (accepted == Platform::INVALID_SOCKET) {
      const int32_t wsa = Platform::WSAGetLastError();
      if (wsa != Platform::WSAEWOULDBLOCK) m_error.wsa_code = wsa;  // a connection gone meanwhile is none
    } else {
      // A copy, so that the address stays valid even if the handler closes the listening slot.
      const Platform::TSockAddrIn local = s.local;
      // The record points to locals of this block, so the handler must be done with it on return.
      // It starts as not accepted: with no handler, or while events are suppressed, the connection
      // is refused.
      SocketAcceptStruct record{accepted, &peer, &local, false};
      RaiseSlotEvent(slot, SEV_ACCEPT, reinterpret_cast<intptr_t>(&record));
      if (!record.accepted) {
        (void)Platform::Sockets().Shutdown(accepted, Platform::SD_BOTH);
        Platform::CloseSocket(accepted);
      }
    }
  }
  return finish();
}

void TRlxCustomSocket::PeerClosed(int32_t slot, int32_t wsaCode) {
  assert(IsSocketThread());
  m_error.wsa_code = wsaCode;
  // SEV_CLOSED is raised while the slot is still attached; ProcessClose then raises SEV_CLOSING
  // and releases it. If the closure has closed the slot itself, a second close could hit a new
  // connection.
  if (RaiseSlotEvent(slot, SEV_CLOSED, slot)) m_error.app_code = ProcessClose(slot);
}

// Offers the bytes to the data closure, which reports in taken how many it used. With length 1000
// and taken 600, the last 400 are kept and reading pauses. Returns false only when the slot was
// released during the call.
bool TRlxCustomSocket::DeliverReceived(int32_t slot, const uint8_t* bytes, int32_t length) {
  assert(IsSocketThread());
  TSocketSlot& s = m_slots[slot];
  // While paused, nothing is offered: new bytes must not overtake those already waiting.
  if (s.readPaused) {
    s.KeepUnread(bytes, length);
    return true;
  }
  ReceivedDataStruct data{slot, bytes, length, length};
  if (!RaiseSlotEvent(slot, SEV_DATA, reinterpret_cast<intptr_t>(&data), true)) return false;
  // A record the closure leaves untouched counts as wholly taken, and so does a value outside this
  // range.
  if (data.taken >= 0 && data.taken < length) {
    // The owner could take no more: the rest waits, and so does reading.
    s.KeepUnread(bytes + data.taken, length - data.taken);
    PauseReceive(slot);
  }
  return true;
}

bool TRlxCustomSocket::DeliverUnread(int32_t slot) {
  assert(IsSocketThread());
  TSocketSlot& s = m_slots[slot];
  if (s.unread.empty() || s.readPaused) return true;
  std::vector<uint8_t> bytes;
  // The bytes are moved out first because DeliverReceived may store a new remainder in s.unread
  // while it still reads from them.
  bytes.swap(s.unread);
  const bool same = DeliverReceived(slot, bytes.data(), static_cast<int32_t>(bytes.size()));
  // If a remainder was kept, the swap would replace it with an empty vector and lose it; if the
  // slot was released, its record is no longer ours to touch.
  if (same && s.unread.empty()) {
    bytes.clear();
    s.unread.swap(bytes);  // keeps the capacity for the next pause
  }
  return same;
}

void TRlxCustomSocket::ConnectResult(int32_t slot, int32_t wsaCode) {
  assert(IsSocketThread());
  // Remembered because the failure event below may close the slot or let another connection into
  // it.
  const uint32_t generation = m_slots[slot].generation;
  int32_t code = 0;
  int32_t state = SS_CONNECTED;
  if (wsaCode != 0) {
    code = ConnectFailureCode(wsaCode);
    // For example, WSAECONNREFUSED becomes SOCK_REFUSED with SS_IDLE, while an unlisted error
    // becomes SOCK_GENERIC_ERROR with SS_ERROR.
    state = code == SOCK_GENERIC_ERROR ? SS_ERROR : SS_IDLE;
    m_error.app_code = code;
  }
  SetSlotState(slot, state);
  if (state == SS_CONNECTED) {
    RaiseSlotEvent(slot, SEV_CONNECTED, slot);
    return;
  }
  RaiseSlotEvent(slot, SEV_CONNECT_FAILED, PackCodeArgument(code, slot));
  // Releases only the connection that failed; one the closure has already closed or replaced is
  // left alone.
  if (m_slots[slot].generation != generation || !SlotAttached(slot)) return;
  (void)ReleaseSocketSlot(slot);
  TDebugEventLogger* logger = Logger();
  // The texts are built only if the logger takes warnings. They need just the code and the state,
  // as the slot has been released by now.
  if (logger != nullptr && logger->IsKindEnabled(LogKind::WARNING)) {
    const std::string status = SocketStatusText(state);
    const std::string failure = Messages::GetMessageText(code);
    char text[512];
    std::snprintf(text, sizeof text, "Falha no evento de conex\xE3o. Socket status: %s, Fail code: %s",
                  status.c_str(), failure.c_str());
    logger->LogChars(text, LogKind::ERRORS);
  }
}

// ---------------------------------------------------------------------------------------------
// Creating, attaching and releasing slots

int32_t TRlxCustomSocket::CreateSocketSlot(int32_t type, int32_t slot, const Platform::TSockAddrIn& local,
                                           const TSocketClosure& onEvent, const TSocketClosure& onData,
                                           bool listener) {
  // On any failure the new socket is closed and the reserved slot given back here, so callers must
  // do neither again.
  assert(IsSocketThread());
  ClearError();
  const Platform::SOCKET s = Platform::CreateSocket(type == SOCK_TYPE_TCP ? Platform::TSocketKind::Stream
                                                                          : Platform::TSocketKind::Datagram);
  if (s == Platform::INVALID_SOCKET) {
    m_error.wsa_code = Platform::WSAGetLastError();
    FreeReservedSlot(slot);
    return SOCK_GENERIC_ERROR;
  }
  const auto fail = [&](int32_t result) {
    Platform::CloseSocket(s);
    FreeReservedSlot(slot);
    return result;
  };
  // Without this option the system refuses to send to the broadcast address.
  if (type == SOCK_TYPE_UDP_BROADCAST && Platform::SetBroadcast(s) != 0) return fail(-1);
  if (listener) (void)Platform::SetReuseAddress(s);  // a port in TIME_WAIT may be listened on again
  // A fixed port gets this single try; with port 0, up to 2000 further binds follow if it fails.
  int rc = Platform::Bind(s, local);
  // No port could be had: the first free one from 64999 downward, never below 63000.
  for (uint16_t port = 64999; rc != 0 && local.port == 0 && port >= 63000; --port)
    rc = Platform::Bind(s, Platform::TSockAddrIn{local.address, port});
  if (rc != 0) {
    m_error.wsa_code = Platform::WSAGetLastError();
    if (m_error.wsa_code == Platform::WSAEADDRINUSE) {
      m_error.app_code = SOCK_PORT_IN_USE;
      return fail(SOCK_PORT_IN_USE);
    }
    return fail(-1);
  }
  // With port 0 the system picks the port, and GetSockName fetches the real one, which the
  // directory then shows and IsPortListening compares.
  Platform::TSockAddrIn bound = local;
  (void)Platform::GetSockName(s, &bound);
  const int32_t result = AttachSocket(s, slot, Platform::TSockAddrIn{}, bound, type, onEvent, onData);
  if (result != 0) return fail(result);
  return 0;
}

// Returns the slot, or -1 with the reason in m_error where one is known; CommandListen builds its
// result from that. After -1 no slot is left to release.
int32_t TRlxCustomSocket::CreateListenSlot(const Platform::TSockAddrIn& local, const TSocketClosure& onEvent,
                                           const TSocketClosure& onData) {
  assert(IsSocketThread());
  int32_t slot;
  const int32_t reserved = AllocSocketSlot(&slot);
  if (reserved != 0) {
    m_error.app_code = reserved;
    return -1;
  }
  return CreateSocketSlot(SOCK_TYPE_TCP, slot, local, onEvent, onData, true) == 0 ? slot : -1;
}

// Takes the socket over only on success. On failure it stays open and the slot stays reserved:
// CreateSocketSlot and CommandAttach undo both themselves.
int32_t TRlxCustomSocket::AttachSocket(Platform::SOCKET socket, int32_t slot,
                                       const Platform::TSockAddrIn& remote,
                                       const Platform::TSockAddrIn& local, int32_t type,
                                       const TSocketClosure& onEvent, const TSocketClosure& onData) {
  assert(IsSocketThread());
  // An attached slot is refused, as the clearing below would wipe a running connection.
  if (!ValidSlot(slot) || SlotAttached(slot)) return SOCK_INVALID_BASE;
  TSocketSlot& s = m_slots[slot];
  s.Clear();
  if (s.event.EventSelect(socket, Platform::FD_ALL_EVENTS) != 0) {
    m_error.wsa_code = Platform::WSAGetLastError();
    return m_error.wsa_code;
  }
  SocketSlotStruct record;
  record.state = SS_IDLE;
  record.type = type;
  record.socket = socket;
  record.created = Platform::Clock().LocalNow();
  record.local_addr = local;
  record.remote_addr = remote;
  record.remote_port = remote.port;
  record.remote_address = remote.address;
  record.on_event = onEvent;
  record.on_data = onData;
  // The directory can still refuse when the wait is full, so it is asked before the slot and
  // m_order are filled; only the event has to be undone.
  if (!m_directory.Attach(slot, record)) {
    s.event.Close();
    return SOCK_NO_BASE;
  }
  // The slot and its place in m_order are complete before SEV_ATTACHED, since the closure may
  // already use or release it.
  s.attached = true;
  s.type = type;
  s.remote = remote;
  s.local = local;
  s.onEvent = onEvent;
  s.onData = onData;
  m_order[m_socketCount++] = slot;  // just before the semaphore
  RaiseSlotEvent(slot, SEV_ATTACHED, slot);
  // Drops an application code left behind during the event, because the attach itself succeeded.
  m_error.app_code = 0;
  return 0;
}

int32_t TRlxCustomSocket::ProcessClose(int32_t slot) {
  assert(IsSocketThread());
  if (!ValidSlot(slot)) return SOCK_INVALID_BASE;
  if (!SlotAttached(slot)) return SOCK_BASE_EMPTY;
  // A blocked socket would take nothing now; its queue is dropped by ReleaseSocketSlot instead.
  if (!m_slots[slot].blocked) (void)FlushSends(slot);      // what was queued before the close goes first
  if (!RaiseSlotEvent(slot, SEV_CLOSING, slot)) return 0;  // the closure closed it already
  const int32_t result = ReleaseSocketSlot(slot);
  if (result != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "[ F A I L ] - RlxCustomSocket:ProcessClose, sock_inx = %d, err = %d",
                  slot, result);
    LogText(text, LogKind::ERRORS);
  }
  return result;
}

int32_t TRlxCustomSocket::ReleaseSocketSlot(int32_t slot) {
  assert(IsSocketThread());
  if (!ValidSlot(slot)) return SOCK_INVALID_BASE;
  TSocketSlot& s = m_slots[slot];
  if (!s.attached) return SOCK_BASE_EMPTY;
  bool found = false;
  for (int32_t position = 0; position < m_socketCount; ++position) {
    if (m_order[position] != slot) continue;
    // Closes the gap and keeps the order of the others: 3, 7, 5 without slot 7 becomes 3, 5.
    for (int32_t i = position; i + 1 < m_socketCount; ++i) m_order[i] = m_order[i + 1];
    --m_socketCount;
    found = true;
    break;
  }
  // Fetched while the event object still holds it; the handle itself is closed after the event.
  const Platform::SOCKET socket = s.event.Socket();
  s.event.Close();
  Platform::CloseSocket(socket);
  // Tells callers further up the stack, which remember the old number, that their connection is
  // gone.
  ++s.generation;
  // The queued messages hang on the slot, so they must be given up before Clear resets it.
  DropPendingMessages(slot);
  s.Clear();
  // Comes last: from here on another thread can reserve the slot, so nothing of the old connection
  // may remain.
  m_directory.Release(slot);
  // The slot is released in either case; the error only says that m_order did not list it.
  return found ? 0 : SOCK_MANAGE_FAILED;
}
