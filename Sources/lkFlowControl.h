// Flow control of the relay: one stalled peer cannot stall the others.
//
// Every destination of a forward (a local connection, a library transport) holds at most a bounded
// share of its pool in queued sends. A link asks before each forward whether its destination holds
// its share; when it does, the pack is parked on the link, in order, and its block stays in hand, so
// that the source stops reading once it holds its own share of blocks. When the destination drains
// to half its share it says so (a local connection posts WMS_CLIENT_DRAINED, a library transport
// delivers a drained report) and the link sends what it parked.
//
// Main thread only.
#pragma once

class IRlxTransport;
class TClientConnection;

// Whether the connection's queued sends hold its share; false for none.
[[nodiscard]] bool ClientSendQueueFull(const TClientConnection* connection);
// Whether the transport's queued sends hold its share; false for none.
[[nodiscard]] bool TransportSendQueueFull(IRlxTransport* transport);
