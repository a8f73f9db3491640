/*
 * Turns each client operation into a command for the socket thread, which does the actual work on
 * the sockets. Opening or taking over a connection reserves a slot first, so the caller gets its
 * number without waiting for the command to be served. Only the close waits for an answer. Sends
 * carry their bytes in a message, and a caller already on the socket thread skips the posting.
 */
#include "ComClass/csClientSocket.h"

#include <cstring>

#include "ComClass/csIpAddress.h"
#include "Support/mnMessagesMan.h"

namespace {
constexpr int32_t kCloseWaitMs = 200;
}  // namespace

int32_t TRlxCustomClientSocket::OpenClientSocket(uint32_t address, uint16_t port, int32_t type,
                                                 TSocketClosure onEvent, TSocketClosure onData,
                                                 int32_t* slot) {
  // Checked before a slot is reserved, so this exit has nothing to give back.
  if (WaitCount() >= WAIT_TABLE_SIZE) return -1;
  int32_t reserved;
  const int32_t result = AllocSocketSlot(&reserved);
  if (result != 0) return result;
  const ConnectCommandStruct record{onEvent, onData, address, port, type, reserved};
  if (PostDataCommand(SCMD_CONNECT, reserved, &record, sizeof record) != 0) {
    // The socket thread never hears of this slot, so nothing else would free it.
    FreeReservedSlot(reserved);
    return MM_SEND_FAILED;
  }
  // The command is already posted, so onEvent may run on the socket thread before *slot is
  // written.
  if (slot != nullptr) *slot = reserved;
  return 0;
}

int32_t TRlxCustomClientSocket::OpenClientSocketByName(const std::string& host, uint16_t port, int32_t type,
                                                       TSocketClosure onEvent, TSocketClosure onData,
                                                       int32_t* slot) {
  // Resolved on the calling thread, so a slow lookup holds up the caller and not the socket loop.
  const uint32_t address = ResolveHostAddress(host);
  if (address == 0) return SOCK_INVALID_URL;
  return OpenClientSocket(address, port, type, onEvent, onData, slot);
}

int32_t TRlxCustomClientSocket::CloseClientSocket(int32_t slot) {
  // 0 means the command was answered; the answer's own result code is not read.
  return SendSyncCommand(SCMD_SHUTDOWN, slot, kCloseWaitMs) ? 0 : SOCK_SYNC_TIMEOUT;
}

int32_t TRlxCustomClientSocket::ResetClientSocket(int32_t slot) {
  return PostCommand(SCMD_RESET, slot);
}

int32_t TRlxCustomClientSocket::SendClientData(int32_t priority, int32_t slot, const void* data,
                                               int32_t length, const void* extData, int32_t extLength) {
  // Negative values must go before the casts below, where -1 would become 4294967295. Only length
  // is bound by the data area: 1000 bytes can go as 384 of data and 616 of extData.
  if (priority < 0 || length < 0 || extLength < 0 || length > Man()->dataSize()) return MM_SEND_FAILED;
  if ((length > 0 && data == nullptr) || (extLength > 0 && (length == 0 || extData == nullptr)))
    return MM_SEND_FAILED;
  // On the socket thread the block is sent at once: it is made in that thread's hand.
  const bool own = IsSocketThread();
  MessageStruct* message =
      own ? Plug()->newMessageInHand(static_cast<uint32_t>(priority), static_cast<uint32_t>(extLength))
          : Plug()->newMessage(static_cast<uint32_t>(priority), static_cast<uint32_t>(extLength));
  if (message == nullptr) return MM_SEND_FAILED;
  message->type = SCMD_SEND;
  message->param2 = slot;
  if (length > 0) std::memcpy(message->data(), data, static_cast<size_t>(length));
  message->data_len = length;
  if (extLength > 0) std::memcpy(message->ext_buf, extData, static_cast<size_t>(extLength));
  if (own) return SendOwnMessage(message);
  // Without an event the post frees the message itself when it fails.
  return Plug()->deliverMessage(message, nullptr, 0) != nullptr ? 0 : MM_SEND_FAILED;
}

int32_t TRlxCustomClientSocket::SendClientMessage(MessageStruct* message) {
  // Handled before the type is written through the pointer; sendMessage decides the result for
  // null.
  if (message == nullptr) return Plug()->sendMessage(message);
  message->type = SCMD_SEND;
  const int32_t result = SendOwnMessage(message);         // posted, unless on the socket thread itself
  if (result != 0) (void)Man()->disposeMessage(message);  // not queued: nobody else will free it
  return result;
}

int32_t TRlxCustomClientSocket::OpenWithAddresses(Platform::SOCKET socket, const Platform::TSockAddrIn& local,
                                                  const Platform::TSockAddrIn& remote, TSocketClosure onEvent,
                                                  TSocketClosure onData, int32_t* slot) {
  int32_t reserved;
  const int32_t result = AllocSocketSlot(&reserved);
  if (result != 0) return result;
  const AttachCommandStruct record{onEvent, onData, socket, local, remote, reserved};
  // No wait table check here, since the socket is already connected. A failed post frees only the
  // slot and leaves the socket open for the caller.
  if (PostDataCommand(SCMD_ATTACH, reserved, &record, sizeof record) != 0) {
    FreeReservedSlot(reserved);
    return MM_SEND_FAILED;
  }
  if (slot != nullptr) *slot = reserved;
  return 0;
}
