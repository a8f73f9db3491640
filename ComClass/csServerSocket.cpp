/*
 * Turns requests about listening ports into commands for the socket thread and decides there what
 * becomes of each arriving connection. Listening slots get OnSlotEvent as their event closure, so
 * their events come back to this object, which handles accepts itself and forwards the rest. The
 * owner's closure is shared between threads and is copied out under its lock before it is called.
 */
#include "ComClass/csServerSocket.h"

namespace {
constexpr int32_t kServerWaitMs = 100;
}  // namespace

void TRlxCustomServerSocket::SetOnServerEvent(TSocketClosure closure) {
  std::lock_guard<std::mutex> guard(m_serverEventLock);
  m_onServerEvent = closure;
}

// The lock covers the copy only, so a running handler may call SetOnServerEvent without deadlock.
TSocketClosure TRlxCustomServerSocket::ServerEvent() const {
  std::lock_guard<std::mutex> guard(m_serverEventLock);
  return m_onServerEvent;
}

int32_t TRlxCustomServerSocket::ListenOnPort(uint16_t port, uint32_t bindAddress) {
  ListenCommandStruct record{};
  record.port = port;
  record.on_event = MakeSocketClosure<TRlxCustomServerSocket, &TRlxCustomServerSocket::OnSlotEvent>(this);
  record.address = bindAddress;
  return PostDataCommand(SCMD_LISTEN, port, &record, sizeof record);
}

int32_t TRlxCustomServerSocket::CloseServerSocket(Platform::SOCKET socket) {
  const int32_t slot = FindSlotBySocket(socket);
  if (slot < 0) return -1;
  return SendSyncCommand(SCMD_SHUTDOWN, slot, kServerWaitMs) ? 0 : SOCK_SYNC_TIMEOUT;
}

bool TRlxCustomServerSocket::IsListeningOnPort(uint16_t port) {
  int32_t answer = 0;
  return SendSyncCommand(SCMD_IS_LISTENING, port, kServerWaitMs, nullptr, &answer) && answer == 1;
}

void TRlxCustomServerSocket::OnSlotEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument) {
  if (event == SEV_ACCEPT) {
    AcceptSequence(reinterpret_cast<SocketAcceptStruct*>(argument));
    return;
  }
  // SEV_CLOSING is passed on like every other event; it ends no synchronous wait (only a
  // command's answer does, so that no sender takes a block the thread still works on).
  const TSocketClosure onServerEvent = ServerEvent();
  if (onServerEvent) onServerEvent(event, socket, argument);
}

void TRlxCustomServerSocket::AcceptSequence(SocketAcceptStruct* accepted) {
  const TSocketClosure onServerEvent = ServerEvent();
  AcceptInfoStruct info{};
  // This flag is the verdict HandleSocketEvents reads after the event: false makes it shut down
  // and close the socket.
  accepted->accepted = true;
  if (onServerEvent) {
    info.listener_port = accepted->local->port;
    info.peer_address = accepted->peer->address;
    info.peer_port = accepted->peer->port;
    info.accept = false;
    onServerEvent(SEV_ACCEPT_CHECK, this, reinterpret_cast<intptr_t>(&info));
    accepted->accepted = info.accept;
  }
  if (!accepted->accepted) return;
  // Lives on this stack frame: the handler must not keep info or closures after the sequence.
  ClientClosuresStruct closures{};
  info.client = nullptr;
  info.client_closures = &closures;
  if (onServerEvent) onServerEvent(SEV_CREATE_CLIENT, this, reinterpret_cast<intptr_t>(&info));
  if (info.client == nullptr) {
    accepted->accepted = false;
    return;
  }
  int32_t slot = -1;
  // On success the flag stays true, and the socket belongs to the client object from here on.
  if (info.client->OpenWithAddresses(accepted->socket, *accepted->local, *accepted->peer, closures.on_event,
                                     closures.on_data, &slot) != 0) {
    accepted->accepted = false;  // the socket thread closes the socket
    return;
  }
  if (onServerEvent) {
    AddClientToPort(info.client, info.listener_port);
    info.slot = slot;
    onServerEvent(SEV_CLIENT_ADDED, info.client, reinterpret_cast<intptr_t>(&info));
  }
}
