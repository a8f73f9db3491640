// TRlxCustomSocket: slots, their network events and the send path, on the socket thread.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ComClass/csCustomSocket.h"
#include "ComClass/csPackText.h"
#include "Platform/pfClock.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"

namespace {

bool ValidSlot(int32_t slot) {
  return slot >= 0 && slot < SOCKET_SLOTS;
}

constexpr int kReadsPerWake = 8;  // reads of one socket per wake at most

// The application code of a failed connect.
int32_t ConnectFailureCode(int32_t wsa) {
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
// Slot fields shared with other threads

void TRlxCustomSocket::SetSlotState(int32_t slot, int32_t state) {
  Platform::TLock lock(m_lock);
  m_slots[slot].state = state;
}

int32_t TRlxCustomSocket::SlotState(int32_t slot) const {
  Platform::TLock lock(m_lock);
  return m_slots[slot].state;
}

bool TRlxCustomSocket::SlotAttached(int32_t slot) const {
  Platform::TLock lock(m_lock);
  return m_slots[slot].socket >= 0;
}

void TRlxCustomSocket::SetBlocked(int32_t slot, bool blocked) {
  Platform::TLock lock(m_lock);
  m_slots[slot].blocked = blocked;
}

bool TRlxCustomSocket::IsBlocked(int32_t slot) const {
  Platform::TLock lock(m_lock);
  return m_slots[slot].blocked;
}

bool TRlxCustomSocket::RaiseSlotEvent(int32_t slot, int32_t event, intptr_t argument, bool data) {
  const uint32_t generation = m_private[slot].generation;
  if (m_closingAll.load(std::memory_order_acquire)) return true;
  if (IsStopped() && event != SEV_CLOSING) return true;
  TSocketClosure closure;
  {
    Platform::TLock lock(m_lock);
    closure = data ? m_slots[slot].on_data : m_slots[slot].on_event;
  }
  if (closure) closure(event, this, argument);
  return m_private[slot].generation == generation;
}

// ---------------------------------------------------------------------------------------------
// Network events

int32_t TRlxCustomSocket::HandleSocketEvents(int32_t slot) {
  TSlotPrivate& p = m_private[slot];
  const uint32_t generation = p.generation;
  Platform::WSANETWORKEVENTS events;
  p.event.EnumNetworkEvents(&events);
  const uint32_t ev = events.lNetworkEvents;
  const auto finish = [this]() {
    if (m_error.wsa_code == Platform::WSAECONNABORTED) m_error.app_code = SOCK_ABORTED;
    if (m_error.wsa_code == Platform::WSAECONNRESET) m_error.app_code = SOCK_RESET;
    return m_error.app_code != 0 || m_error.wsa_code != 0 ? -1 : 0;
  };
  const auto same = [&]() { return p.generation == generation; };

  if (ev & Platform::FD_CONNECT) {
    m_error.wsa_code = events.iErrorCode[Platform::FD_CONNECT_BIT];
    ConnectResult(slot, m_error.wsa_code);
    if (!same()) return finish();
  }
  if ((ev & Platform::FD_READ) && events.iErrorCode[Platform::FD_READ_BIT] == 0) {
    if (!DeliverUnread(slot)) return finish();
    // While reads come back full, more bytes wait: read on, up to a budget, so that the other
    // sockets and the commands get their turn.
    for (int reads = 0; reads < kReadsPerWake && !p.readPaused && p.unread.empty(); ++reads) {
      Platform::TSockAddrIn from;
      const int n = p.event.Recv(m_receiveBuffer, READ_BUFFER_SIZE, &from);
      if (n < 0) {
        m_error.wsa_code = Platform::WSAGetLastError();
        break;
      }
      if (n == 0) break;  // nothing now (a would-block is no error; an end of stream follows as FD_CLOSE)
      {
        Platform::TLock lock(m_lock);
        ++m_slots[slot].received_packets;
        m_slots[slot].received_bytes += n;
      }
      if (!DeliverReceived(slot, m_receiveBuffer, n)) return finish();
      if (n < READ_BUFFER_SIZE || IsStopped()) break;
    }
  }
  if (ev & Platform::FD_WRITE) {
    m_error.wsa_code = events.iErrorCode[Platform::FD_WRITE_BIT];
    if (!p.shutdownPending) SetSlotState(slot, SS_CONNECTED);
    if (IsBlocked(slot)) {
      char text[96];
      std::snprintf(text, sizeof text, "Buffer overflow recovered. Socket inx: %d, socket id: %d", slot,
                    p.event.Socket());
      LogText(text, LogKind::ERRORS, LogKind::WARNING);
      CommandResend(slot);  // at once: needs no message block
      if (!same()) return finish();
    }
  }
  if (ev & Platform::FD_CLOSE) {
    m_error.wsa_code = events.iErrorCode[Platform::FD_CLOSE_BIT];
    if (!p.unread.empty()) {  // the owner has not taken every byte yet: the close comes after them
      p.closeDeferred = true;
      p.deferredCloseError = m_error.wsa_code;
      m_error.wsa_code = 0;
      return finish();
    }
    PeerClosed(slot, m_error.wsa_code);
    return finish();
  }
  if ((ev & Platform::FD_ACCEPT) && events.iErrorCode[Platform::FD_ACCEPT_BIT] == 0) {
    Platform::TSockAddrIn peer;
    const Platform::SOCKET accepted = p.event.Accept(&peer);
    if (accepted == Platform::INVALID_SOCKET) {
      const int32_t wsa = Platform::WSAGetLastError();
      if (wsa != Platform::WSAEWOULDBLOCK) m_error.wsa_code = wsa;  // a connection gone meanwhile is none
    } else {
      Platform::TSockAddrIn local;
      {
        Platform::TLock lock(m_lock);
        local = m_slots[slot].local_addr;
      }
      SocketAcceptStruct record{accepted, &peer, &local, false};
      RaiseSlotEvent(slot, SEV_ACCEPT, reinterpret_cast<intptr_t>(&record));
      if (!record.accepted) {
        (void)Platform::ShutdownRaw(accepted, Platform::SD_BOTH);
        Platform::CloseSocket(accepted);
      }
    }
  }
  return finish();
}

void TRlxCustomSocket::PeerClosed(int32_t slot, int32_t wsaCode) {
  m_error.wsa_code = wsaCode;
  if (RaiseSlotEvent(slot, SEV_CLOSED, slot)) m_error.app_code = ProcessClose(slot);
}

bool TRlxCustomSocket::DeliverReceived(int32_t slot, const uint8_t* bytes, int32_t length) {
  TSlotPrivate& p = m_private[slot];
  for (int32_t at = 0; at < length;) {
    if (p.readPaused) {
      p.unread.insert(p.unread.end(), bytes + at, bytes + length);
      return true;
    }
    const int32_t piece = std::min(RECEIVE_BUFFER_SIZE, length - at);
    ReceivedDataStruct data{slot, bytes + at, piece};
    if (!RaiseSlotEvent(slot, SEV_DATA, reinterpret_cast<intptr_t>(&data), true)) return false;
    at += piece;
  }
  return true;
}

bool TRlxCustomSocket::DeliverUnread(int32_t slot) {
  TSlotPrivate& p = m_private[slot];
  if (p.unread.empty() || p.readPaused) return true;
  std::vector<uint8_t> bytes;
  bytes.swap(p.unread);
  const bool same = DeliverReceived(slot, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (same && p.unread.empty()) {
    bytes.clear();
    p.unread.swap(bytes);  // keeps the capacity for the next pause
  }
  return same;
}

void TRlxCustomSocket::ConnectResult(int32_t slot, int32_t wsaCode) {
  const uint32_t generation = m_private[slot].generation;
  int32_t code = 0;
  int32_t state = SS_CONNECTED;
  if (wsaCode != 0) {
    code = ConnectFailureCode(wsaCode);
    state = code == SOCK_GENERIC_ERROR ? SS_ERROR : SS_IDLE;
    m_error.app_code = code;
  }
  {
    Platform::TLock lock(m_lock);
    m_slots[slot].state = state;
    if (state == SS_CONNECTED) {
      m_slots[slot].remote_port = m_slots[slot].remote_addr.port;
      m_slots[slot].remote_address = m_slots[slot].remote_addr.address;
    }
  }
  if (state == SS_CONNECTED) {
    RaiseSlotEvent(slot, SEV_CONNECTED, slot);
    return;
  }
  RaiseSlotEvent(slot, SEV_CONNECT_FAILED, PackCodeArgument(code, slot));
  if (m_private[slot].generation != generation || !SlotAttached(slot)) return;
  (void)ReleaseSocketSlot(slot);
  TDebugEventLogger* logger = Logger();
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
  if (type == SOCK_TYPE_UDP_BROADCAST && Platform::SetBroadcast(s) != 0) return fail(-1);
  if (listener) (void)Platform::SetReuseAddress(s);  // a port in TIME_WAIT may be listened on again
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
  Platform::TSockAddrIn bound = local;
  (void)Platform::GetSockName(s, &bound);
  const int32_t result = AttachSocket(s, slot, Platform::TSockAddrIn{}, bound, type, onEvent, onData);
  if (result != 0) return fail(result);
  return 0;
}

int32_t TRlxCustomSocket::CreateListenSlot(const Platform::TSockAddrIn& local, const TSocketClosure& onEvent,
                                           const TSocketClosure& onData) {
  int32_t slot;
  const int32_t reserved = AllocSocketSlot(&slot);
  if (reserved != 0) {
    m_error.app_code = reserved;
    return -1;
  }
  return CreateSocketSlot(SOCK_TYPE_TCP, slot, local, onEvent, onData, true) == 0 ? slot : -1;
}

int32_t TRlxCustomSocket::AttachSocket(Platform::SOCKET socket, int32_t slot,
                                       const Platform::TSockAddrIn& remote,
                                       const Platform::TSockAddrIn& local, int32_t type,
                                       const TSocketClosure& onEvent, const TSocketClosure& onData) {
  if (!ValidSlot(slot) || SlotAttached(slot)) return SOCK_INVALID_BASE;
  TSlotPrivate& p = m_private[slot];
  if (p.event.EventSelect(socket, Platform::FD_ALL_EVENTS) != 0) {
    m_error.wsa_code = Platform::WSAGetLastError();
    return m_error.wsa_code;
  }
  if (WaitCount() >= WAIT_TABLE_SIZE) {
    p.event.Close();
    return SOCK_NO_BASE;
  }
  p.pending.clear();
  p.sentOfHead = 0;
  p.readPaused = false;
  p.shutdownPending = false;
  p.unread.clear();
  p.closeDeferred = false;
  {
    Platform::TLock lock(m_lock);
    SocketSlotStruct& s = m_slots[slot];
    s = SocketSlotStruct{};
    s.index = slot;
    s.state = SS_IDLE;
    s.type = type;
    s.socket = socket;
    s.created = Platform::Clock().LocalNow();
    s.local_addr = local;
    s.remote_addr = remote;
    s.remote_port = remote.port;
    s.remote_address = remote.address;
    s.on_event = onEvent;
    s.on_data = onData;
    m_eventMap[m_socketCount++] = slot;  // just before the semaphore
    m_waitCount.store(m_socketCount + 2, std::memory_order_release);
  }
  RaiseSlotEvent(slot, SEV_ATTACHED, slot);
  m_error.app_code = 0;
  return 0;
}

int32_t TRlxCustomSocket::ProcessClose(int32_t slot) {
  if (!ValidSlot(slot)) return SOCK_INVALID_BASE;
  if (!SlotAttached(slot)) return SOCK_BASE_EMPTY;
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
  if (!ValidSlot(slot)) return SOCK_INVALID_BASE;
  Platform::SOCKET socket;
  bool found = false;
  {
    Platform::TLock lock(m_lock);
    socket = m_slots[slot].socket;
    if (socket < 0) return SOCK_BASE_EMPTY;
    for (int32_t position = 0; position < m_socketCount; ++position) {
      if (m_eventMap[position] != slot) continue;
      for (int32_t i = position; i + 1 < m_socketCount; ++i) m_eventMap[i] = m_eventMap[i + 1];
      m_eventMap[--m_socketCount] = -1;
      m_waitCount.store(m_socketCount + 2, std::memory_order_release);
      found = true;
      break;
    }
    m_slots[slot] = SocketSlotStruct{};
    m_slots[slot].index = slot;
  }
  TSlotPrivate& p = m_private[slot];
  p.event.Close();
  Platform::CloseSocket(socket);
  ++p.generation;
  p.readPaused = false;
  p.shutdownPending = false;
  p.unread.clear();
  p.closeDeferred = false;
  DropPendingMessages(slot);
  return found ? 0 : SOCK_MANAGE_FAILED;
}

// ---------------------------------------------------------------------------------------------
// Sends

int32_t TRlxCustomSocket::SendQueuedMessage(int32_t slot, MessageStruct* message) {
  // A pack in the data area announces exactly the extended data that follows it on the wire.
  if (message->data_len == PACK_SIZE) {
    DataPack pack;
    std::memcpy(&pack, message->data(), sizeof pack);
    const int32_t extLength = message->ext_buf != nullptr ? static_cast<int32_t>(message->ext_len) : 0;
    if (pack.size == PACK_SIZE && pack.ext_length != extLength) {
      pack.ext_length = extLength;
      std::memcpy(message->data(), &pack, sizeof pack);
    }
  }
  if (IsBlocked(slot)) {
    QueuePendingMessage(slot, message, false);
    return 0;
  }
  int64_t sent = 0;
  const int32_t result = SendRest(slot, message, sent);
  if (result == 0) return 0;
  if (result != SOCK_BUFFER_FULL) return SOCK_GENERIC_ERROR;  // the message stays in hand and is freed
  char text[96];
  std::snprintf(text, sizeof text, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot,
                m_private[slot].event.Socket());
  LogText(text, LogKind::ERRORS, LogKind::WARNING);
  SetBlocked(slot, true);
  QueuePendingMessage(slot, message, true);
  m_private[slot].sentOfHead = sent;
  return SOCK_BUFFER_FULL;
}

int32_t TRlxCustomSocket::SendRest(int32_t slot, MessageStruct* message, int64_t& sent) {
  if (!ValidSlot(slot)) return SOCK_INVALID_BASE;
  TSlotPrivate& p = m_private[slot];
  const int64_t dataLength = std::clamp<int64_t>(message->data_len, 0, m_man->dataSize());
  const int64_t extLength = message->ext_buf != nullptr ? message->ext_len : 0;
  const int64_t total = dataLength + extLength;
  Platform::TSockAddrIn remote;
  int32_t type;
  {
    Platform::TLock lock(m_lock);
    remote = m_slots[slot].remote_addr;
    type = m_slots[slot].type;
  }
  while (sent < total) {
    const uint8_t* first;
    int64_t firstLength;
    const uint8_t* second = nullptr;
    int64_t secondLength = 0;
    if (sent < dataLength) {
      first = message->data() + sent;
      firstLength = dataLength - sent;
      second = message->ext_buf;
      secondLength = extLength;
    } else {
      first = message->ext_buf + (sent - dataLength);
      firstLength = total - sent;
    }
    const int n = p.event.Send(first, static_cast<int>(firstLength), second, static_cast<int>(secondLength),
                               type != SOCK_TYPE_TCP ? &remote : nullptr);
    if (n > 0) {
      sent += n;
      Platform::TLock lock(m_lock);
      ++m_slots[slot].sent_packets;
      m_slots[slot].sent_bytes += n;
      if (!p.shutdownPending) m_slots[slot].state = SS_CONNECTED;
      continue;
    }
    const int32_t wsa = n == 0 ? Platform::WSAEWOULDBLOCK : Platform::WSAGetLastError();
    if (wsa == Platform::WSAEWOULDBLOCK) {
      SetSlotState(slot, SS_BUSY);
      return SOCK_BUFFER_FULL;
    }
    SetSlotState(slot, SS_ERROR);
    m_error.wsa_code = wsa;
    char text[96];
    std::snprintf(text, sizeof text, "RlxCustomSocket:sendto error - Len: %d, winErr: %d ",
                  static_cast<int>(total - sent), wsa);
    LogText(text, LogKind::ERRORS);
    return wsa == Platform::WSAENOTSOCK ? SOCK_INVALID_BASE : -1;
  }
  return 0;
}

void TRlxCustomSocket::QueuePendingMessage(int32_t slot, MessageStruct* message, bool atHead) {
  message->param2 = slot;
  (void)m_man->setMessageState(message, MS_TAKEN);
  if (atHead)
    m_private[slot].pending.push_front(message);
  else
    m_private[slot].pending.push_back(message);
}

void TRlxCustomSocket::FinishPendingMessage(MessageStruct* message, int32_t result, int32_t previousState) {
  if (previousState == MS_ABANDONED) (void)m_man->setMessageState(message, MS_ABANDONED);
  (void)m_plug->endMessage(message, result);
}

void TRlxCustomSocket::DropPendingMessages(int32_t slot) {
  for (int32_t s = slot < 0 ? 0 : slot; s < (slot < 0 ? SOCKET_SLOTS : slot + 1); ++s) {
    TSlotPrivate& p = m_private[s];
    const bool shutdown = p.shutdownPending;
    while (!p.pending.empty()) {
      MessageStruct* message = p.pending.front();
      p.pending.pop_front();
      FinishPendingMessage(message, SOCK_GENERIC_ERROR, m_man->setMessageState(message, MS_DONE));
    }
    p.sentOfHead = 0;
    p.shutdownPending = false;
    SetBlocked(s, false);
    // A graceful close that waited for these sends goes out now.
    if (shutdown && p.event.Socket() != Platform::INVALID_SOCKET) (void)p.event.Shutdown(Platform::SD_BOTH);
  }
}
