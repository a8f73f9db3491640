/*
 * Tells whether a destination's send queue is full, with a null destination counting as not full.
 */
#include "Sources/lkFlowControl.h"

#include "SharedSrc/RlxTransportIntf.h"
#include "Sources/Threads/mdClientSocket.h"

bool ClientSendQueueFull(const TClientConnection* connection) {
  return connection != nullptr && connection->SendQueueFull();
}

bool TransportSendQueueFull(IRlxTransport* transport) {
  if (transport == nullptr) return false;
  // Starting at 0 means "not full" unless GetStatistics reports otherwise.
  int32_t full = 0;
  transport->GetStatistics(0, nullptr, nullptr, &full);
  return full != 0;
}

