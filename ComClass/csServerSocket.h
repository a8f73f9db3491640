// TRlxCustomServerSocket: the socket thread in the listener role. It listens on ports and runs the
// accept sequence for every connection that arrives:
//  1. SEV_ACCEPT_CHECK: may the connection in the record be accepted (the handler sets accept);
//  2. SEV_CREATE_CLIENT: the handler creates or chooses the client object that will carry it and
//     fills the client closures;
//  3. the accepted socket is handed to that object (OpenWithAddresses), which attaches and serves
//     it on its own thread from then on; AddClientToPort, then SEV_CLIENT_ADDED.
// A refusal at any step, or a failed hand-over, closes the new socket. Without OnServerEvent no
// client object is made and every connection is refused.
//
// Threads: ListenOnPort, CloseServerSocket and IsListeningOnPort may be called from any thread;
// the slot handler, the accept sequence, AddClientToPort and every OnServerEvent call run on this
// object's socket thread. OnServerEvent receives the server events 15 to 17 and every event of the
// listening slots except SEV_ACCEPT.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "ComClass/csClientSocket.h"

// The record of the server events 15 to 17 (zeroed before event 15).
struct ClientClosuresStruct {
  TSocketClosure on_event;
  TSocketClosure on_data;
};

struct AcceptInfoStruct {
  uint16_t listener_port;                 // host order
  uint32_t peer_address;                  // IPv4, host order
  uint16_t peer_port;                     // host order
  bool accept;                            // set by the handler of SEV_ACCEPT_CHECK; false refuses
  TRlxCustomClientSocket* client;         // set by the handler of SEV_CREATE_CLIENT; null refuses
  ClientClosuresStruct* client_closures;  // filled by the handler of SEV_CREATE_CLIENT
  int32_t slot;                           // the connection's slot in the client object (SEV_CLIENT_ADDED)
};

class TRlxCustomServerSocket : public TRlxCustomSocket {
 public:
  TRlxCustomServerSocket(TMessagesMan* man, const std::string& name) : TRlxCustomSocket(man, name) {}

  // Socket thread: called after a successful hand-over of a connection of port to client.
  virtual void AddClientToPort(TRlxCustomClientSocket* client, uint16_t port) = 0;
  // Listens on port (0: the socket thread chooses) at bindAddress (host order; 0 every address);
  // no wait. The outcome arrives as SEV_LISTENING or SEV_LISTEN_FAILED through OnServerEvent.
  // 0 or MM_SEND_FAILED.
  [[nodiscard]] virtual int32_t ListenOnPort(uint16_t port, uint32_t bindAddress = Platform::INADDR_ANY_V4);
  // Closes the listening slot of socket (100 ms wait): 0, -1 when no slot holds it, SOCK_SYNC_TIMEOUT.
  [[nodiscard]] virtual int32_t CloseServerSocket(Platform::SOCKET socket);
  // Whether a slot listens on port (100 ms wait; false when no answer came).
  [[nodiscard]] virtual bool IsListeningOnPort(uint16_t port);

  void SetOnServerEvent(TSocketClosure closure);

 protected:
  // Kept for the derived listener; the owner thread of the derived class decides who uses it.
  std::list<TRlxCustomClientSocket*> m_clientList;

 private:
  void OnSlotEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  void AcceptSequence(SocketAcceptStruct* accepted);
  [[nodiscard]] TSocketClosure ServerEvent() const;

  mutable std::mutex m_serverEventLock;
  TSocketClosure m_onServerEvent;  // guarded by m_serverEventLock
};
