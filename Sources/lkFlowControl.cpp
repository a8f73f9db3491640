#include "Sources/lkFlowControl.h"

#include "SharedSrc/RlxTransportIntf.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Support/mnMessagesMan.h"

bool ClientSendQueueFull(const TClientConnection* connection) {
  return connection != nullptr && connection->SendQueueFull();
}

bool TransportSendQueueFull(IRlxTransport* transport) {
  if (transport == nullptr) return false;
  int32_t full = 0;
  transport->GetStatistics(0, nullptr, nullptr, &full);
  return full != 0;
}

int32_t ReturnClientBlock(MessageStruct* block) {
  if (block == nullptr) return MM_NO_MESSAGE;
  // The connection that posted it (the same plug, not a later one with the same id) reads on once
  // it holds less than its share.
  if (TListenThread* listener = GetAppComm()->listener) {
    TClientConnection* connection = listener->FindClient(ClientIdOfParam(block->param), 0);
    if (connection != nullptr && connection->Plug()->plugId() == block->plug_id) connection->BlockReturned();
  }
  return ReturnClientMessage(GetMessagesMan(), block);
}
