// TRlxCustomClientSocket: the socket thread in the client role. It opens outgoing connections (by
// address, by host name, or by taking over a socket that a listener accepted), closes and resets
// them and sends data. Every operation is a command posted to the socket thread, so any thread may
// call it; connection results arrive later on the socket thread as slot events (SEV_ATTACHED,
// then SEV_CONNECTED or SEV_CONNECT_FAILED, ...). A send is always whole: a pack and its extended
// data go out complete and in order, however the socket takes them.
//
// Failures: an operation that only posts answers MM_SEND_FAILED (15404) when no message could be
// had, after giving back the slot it reserved; a waiting one answers SOCK_SYNC_TIMEOUT (20002) when
// the socket thread did not answer in time (the command may still run later).
#pragma once

#include <cstdint>
#include <string>

#include "ComClass/csCustomSocket.h"

class TRlxCustomClientSocket : public TRlxCustomSocket {
 public:
  TRlxCustomClientSocket(TMessagesMan* man, const std::string& name) : TRlxCustomSocket(man, name) {}

  // Connects to address:port (host order); type SOCK_TYPE_TCP, _UDP or _UDP_BROADCAST. 0 with the
  // reserved slot in *slot; -1 when the wait table is full; SOCK_NO_BASE; MM_SEND_FAILED.
  [[nodiscard]] virtual int32_t OpenClientSocket(uint32_t address, uint16_t port, int32_t type,
                                                 TSocketClosure onEvent, TSocketClosure onData,
                                                 int32_t* slot);
  // As OpenClientSocket with the first IPv4 address of host; SOCK_INVALID_URL (no slot reserved)
  // when the name does not resolve.
  [[nodiscard]] virtual int32_t OpenClientSocketByName(const std::string& host, uint16_t port, int32_t type,
                                                       TSocketClosure onEvent, TSocketClosure onData,
                                                       int32_t* slot);
  // Graceful close of the slot (SCMD_SHUTDOWN, 200 ms wait): 0 or SOCK_SYNC_TIMEOUT.
  [[nodiscard]] virtual int32_t CloseClientSocket(int32_t slot);
  // Drops one waiting receive and the slot's pending sends (no wait): 0 or MM_SEND_FAILED.
  [[nodiscard]] virtual int32_t ResetClientSocket(int32_t slot);
  // Sends length bytes of data (at most the data area, 384) followed by extLength bytes of extData,
  // both copied; no wait. 0, or MM_SEND_FAILED: no message, a bad priority, data larger than the
  // data area, or extended data without data.
  [[nodiscard]] virtual int32_t SendClientData(int32_t priority, int32_t slot, const void* data,
                                               int32_t length, const void* extData, int32_t extLength);
  // Sends a message the caller filled (param2 the slot, the data area and data_len, the extended
  // data); it passes to the socket thread in every case (freed when it cannot be posted). The
  // result of sendMessage.
  [[nodiscard]] virtual int32_t SendClientMessage(MessageStruct* message);
  // Takes over a connected socket (accepted by a listener, possibly on another socket thread):
  // 0 with the reserved slot; SOCK_NO_BASE; MM_SEND_FAILED. The socket passes to this object only
  // on success (SEV_ATTACHED follows on this thread); on failure the caller still owns it.
  [[nodiscard]] virtual int32_t OpenWithAddresses(Platform::SOCKET socket, const Platform::TSockAddrIn& local,
                                                  const Platform::TSockAddrIn& remote, TSocketClosure onEvent,
                                                  TSocketClosure onData, int32_t* slot);
};
