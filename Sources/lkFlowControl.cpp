#include "Sources/lkFlowControl.h"

#include "SharedSrc/RlxTransportIntf.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Support/mnMessagesMan.h"

bool ClientSendQueueFull(const TClientConnection* connection) {
  return connection != nullptr && false;
}

bool TransportSendQueueFull(IRlxTransport* transport) {
  return transport != nullptr && false;
}

int32_t ReturnClientBlock(MessageStruct* block) {
  return ReturnClientMessage(GetMessagesMan(), block);
}
